# cmake -D BUILD=<build tree> -D PREFIX=<dir> -D OWN=<dir>[|<dir>...] -P uninstall.cmake
#
# Removes each file that installing BUILD into PREFIX puts in place, then
# each OWN, a directory that is nbdump's alone, if that leaves it empty.
# The list comes from staging that install anew: install_manifest.txt holds
# whatever was installed or staged last, into any prefix, and would send the
# removal elsewhere. An install dir given as an absolute path stays where it
# is, so the stage is read from its root.
# The stage and its list of files are written into BUILD: a user who may
# not write there did not build, nor install, what it holds.
execute_process(COMMAND test -w ${BUILD} RESULT_VARIABLE writable)
if(NOT writable EQUAL 0)
	message(FATAL_ERROR "${BUILD} is not writable by this user: uninstall as the user who built and installed it.")
endif()
set(stage ${BUILD}/uninstall-stage)
file(REMOVE_RECURSE ${stage})
# A component of its own, so that install_manifest.txt stays as it is.
execute_process(
	COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${stage}
		${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --component Unspecified
	OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${BUILD}/install_manifest_Unspecified.txt)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
file(REMOVE_RECURSE ${stage})
# rm, not file(REMOVE), which says nothing of a file it could not remove.
set(failed "")
foreach(file IN LISTS files)
	if(EXISTS /${file} OR IS_SYMLINK /${file})
		execute_process(COMMAND rm -- /${file} RESULT_VARIABLE status ERROR_VARIABLE why)
		if(status EQUAL 0)
			message(STATUS "Removing: /${file}")
		else()
			string(APPEND failed "${why}")
		endif()
	endif()
endforeach()
if(failed)
	message(FATAL_ERROR "${failed}These files stay: uninstall as the user who installed them.")
endif()
string(REPLACE "|" ";" own "${OWN}")
foreach(dir IN LISTS own)
	file(GLOB left ${dir}/*)
	if(IS_DIRECTORY ${dir} AND NOT left)
		message(STATUS "Removing: ${dir}")
		file(REMOVE_RECURSE ${dir})
	endif()
endforeach()
