# cmake -D BUILD=<build tree> -D PREFIX=<dir> -D OWN=<dir in PREFIX> -P uninstall.cmake
#
# Removes from PREFIX each file that installing BUILD there puts there, then
# OWN, the one directory that is nbdump's alone, if that leaves it empty.
# The list comes from staging that install anew: install_manifest.txt holds
# whatever was installed or staged last, into any prefix, and would send the
# removal elsewhere.
set(stage ${BUILD}/uninstall-stage)
file(REMOVE_RECURSE ${stage})
# A component of its own, so that install_manifest.txt stays as it is.
execute_process(
	COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage}
		${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --component Unspecified
	OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${BUILD}/install_manifest_Unspecified.txt)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage}${PREFIX} ${stage}${PREFIX}/*)
file(REMOVE_RECURSE ${stage})
foreach(file IN LISTS files)
	if(EXISTS ${PREFIX}/${file} OR IS_SYMLINK ${PREFIX}/${file})
		message(STATUS "Removing: ${PREFIX}/${file}")
		file(REMOVE ${PREFIX}/${file})
	endif()
endforeach()
file(GLOB left ${PREFIX}/${OWN}/*)
if(IS_DIRECTORY ${PREFIX}/${OWN} AND NOT left)
	message(STATUS "Removing: ${PREFIX}/${OWN}")
	file(REMOVE_RECURSE ${PREFIX}/${OWN})
endif()
