# Install rules; included by the top-level CMakeLists.txt. A packager's own
# tools compress the manual and add their copyright file.
include(GNUInstallDirs)

install(TARGETS nbdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/nbdump.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The loops for scripts, which they load with the dot command: data, not a
# program, so with no execute bits.
install(FILES shell/loops.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/nbdump)

# Removes what an install of this build into CMAKE_INSTALL_PREFIX puts
# there; in a tree not built yet, it builds the tool first, to know that.
add_custom_target(uninstall
	COMMAND ${CMAKE_COMMAND} -D BUILD=${PROJECT_BINARY_DIR} -D PREFIX=${CMAKE_INSTALL_PREFIX}
		-D OWN=${CMAKE_INSTALL_FULL_DOCDIR}|${CMAKE_INSTALL_FULL_DATADIR}/nbdump -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
	VERBATIM)
add_dependencies(uninstall nbdump)
