# Install rules and the Debian package; included by the top-level CMakeLists.txt.
include(GNUInstallDirs)
option(NBDUMP_DEB "Lay out the documentation as a Debian package wants it" OFF)

install(TARGETS nbdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/nbdump)
install(FILES packaging/copyright DESTINATION ${docdir})

if(NOT NBDUMP_DEB)
	# Debian keeps the licence in its copyright file alone.
	install(FILES LICENSE DESTINATION ${docdir})
	install(FILES man/nbdump.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
	return()
endif()

# The package's bytes depend on the sources alone. Debug information names
# no directory of the build machine (a developer's build keeps them, so that
# a debugger finds the sources); the build tree's map comes last, to win.
target_compile_options(nbdump PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
	-ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
find_program(GZIP gzip REQUIRED)
# Without it CPack leaves the package's Depends empty, and says nothing.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog)
if(NOT DPKG_SHLIBDEPS OR NOT DPKG_PARSECHANGELOG)
	message(FATAL_ERROR "the Debian package needs dpkg-shlibdeps and dpkg-parsechangelog (Debian's dpkg-dev)")
endif()
foreach(field Version Timestamp)
	execute_process(COMMAND ${DPKG_PARSECHANGELOG} -l ${PROJECT_SOURCE_DIR}/packaging/changelog
		-S ${field} OUTPUT_VARIABLE changelog_${field} OUTPUT_STRIP_TRAILING_WHITESPACE
		COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT changelog_Version STREQUAL PROJECT_VERSION)
	message(FATAL_ERROR "packaging/changelog is at version ${changelog_Version}, the project at ${PROJECT_VERSION}")
endif()
# The package's timestamps are its last changelog entry's, as Debian's tools
# take them; SOURCE_DATE_EPOCH, when set at packaging time, wins.
set(CPACK_NBDUMP_EPOCH ${changelog_Timestamp})

# Debian wants its documentation compressed; -n leaves name and time out.
foreach(doc man/nbdump.1 packaging/changelog)
	get_filename_component(name ${doc} NAME)
	add_custom_command(OUTPUT ${name}.gz
		COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/${doc} > ${name}.gz
		DEPENDS ${doc})
	list(APPEND gzipped ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(docs ALL DEPENDS ${gzipped})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/nbdump.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${docdir})
# Stripped as Debian strips, the compiler's .comment included.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
	execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
		\"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/nbdump\"
		COMMAND_ERROR_IS_FATAL ANY)
endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "nbdump maintainers <maintainers@nbdump.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack takes modes from the umask and sizes from the build filesystem;
# this script builds the package again from CPack's, with dpkg-deb.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/rebuild-deb.cmake)
# The synopsis comes from the project's description; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "nbdump opens one file in non-blocking mode and copies to standard output
every byte that can be read from it without waiting. On a FIFO, a pipe, a
terminal or a device it shows what the file holds at that moment: the bytes,
then a one-line notice and exit status 255 if more could come, or status 0
when the file is at its end. On a regular file it is a plain copy.
.
It starts fast, never waits, polls or retries, and reports a failing standard
output rather than passing lost data for success, so scripts can call it in
loops to peek at a FIFO or drain a terminal.")
# The release tarball is git archive's, of the tracked files (see README);
# CPack's own source package at least leaves out the repository and builds.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build/")
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
