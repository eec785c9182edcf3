# Install rules; included by the top-level CMakeLists.txt. A packager's own
# tools compress the manual and add their copyright file.
include(GNUInstallDirs)

install(TARGETS nbdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/nbdump.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Removes what an install of this build into CMAKE_INSTALL_PREFIX puts
# there; in a tree not built yet, it builds the tool first, to know that.
add_custom_target(uninstall
	COMMAND ${CMAKE_COMMAND} -D BUILD=${PROJECT_BINARY_DIR} -D PREFIX=${CMAKE_INSTALL_PREFIX}
		-D OWN=${CMAKE_INSTALL_FULL_DOCDIR} -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
	VERBATIM)
add_dependencies(uninstall nbdump)
