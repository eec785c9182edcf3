# Install rules; included by the top-level CMakeLists.txt. A packager's own
# tools compress the manual and add their copyright file.
include(GNUInstallDirs)

install(TARGETS nbdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/nbdump.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR})
