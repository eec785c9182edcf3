# Run by CPack on each Debian package it made: builds the package again with
# dpkg-deb, so that its bytes depend on the sources alone. CPack takes the
# modes of the files and of the outer archive's members from the umask, and
# the Installed-Size from the build filesystem's blocks.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
	set(ENV{SOURCE_DATE_EPOCH} ${CPACK_NBDUMP_EPOCH})
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
	if(NOT deb MATCHES "\\.deb$")
		continue() # the source package
	endif()
	set(root ${deb}.root)
	file(REMOVE_RECURSE ${root})
	execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${root} COMMAND_ERROR_IS_FATAL ANY)

	# Modes as Debian's tools give them; Installed-Size as dpkg-gencontrol
	# counts it: a KiB for each directory, the root included, and each
	# file's size in KiB, rounded up.
	set(size 1)
	file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
	foreach(entry IN LISTS entries)
		set(path ${root}/${entry})
		set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
		if(IS_DIRECTORY ${path} OR entry MATCHES "^usr/bin/")
			list(APPEND mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
		endif()
		file(CHMOD ${path} PERMISSIONS ${mode})
		if(entry MATCHES "^DEBIAN(/|$)")
			continue()
		elseif(IS_DIRECTORY ${path})
			math(EXPR size "${size} + 1")
		else()
			file(SIZE ${path} bytes)
			math(EXPR size "${size} + (${bytes} + 1023) / 1024")
		endif()
	endforeach()
	file(CHMOD ${root} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
		WORLD_READ WORLD_EXECUTE)
	file(READ ${root}/DEBIAN/control control)
	string(REGEX REPLACE "\nInstalled-Size: [0-9]+" "\nInstalled-Size: ${size}" control "${control}")
	file(WRITE ${root}/DEBIAN/control "${control}")

	# Every entry gets the one timestamp; dpkg-deb would only clamp newer ones.
	execute_process(COMMAND find ${root} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
		COMMAND_ERROR_IS_FATAL ANY)
	execute_process(COMMAND dpkg-deb --root-owner-group --build ${root} ${deb}
		OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
	file(REMOVE_RECURSE ${root})
endforeach()
