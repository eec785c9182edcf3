# Cross build for a Debian multiarch triplet, with Debian's cross compiler,
# run under qemu-user with the target's libraries (no binfmt handler needed):
#   cmake --preset cross -DNBDUMP_TARGET=arm-linux-gnueabihf
# x86-64 kernels run i686 code themselves, so that target needs no emulator.
set(NBDUMP_TARGET "" CACHE STRING "Debian multiarch triplet, such as arm-linux-gnueabihf")
if(NOT NBDUMP_TARGET)
	message(FATAL_ERROR "cmake/cross.cmake needs -DNBDUMP_TARGET=<triplet>, such as arm-linux-gnueabihf")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NBDUMP_TARGET)

string(REGEX MATCH "^[^-]+" cpu ${NBDUMP_TARGET})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_CXX_COMPILER ${NBDUMP_TARGET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${NBDUMP_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu's names for the CPUs whose triplets name them otherwise.
set(qemu ${cpu})
if(cpu MATCHES "^i[3-6]86$")
	set(qemu "")
elseif(cpu STREQUAL "powerpc64le")
	set(qemu ppc64le)
endif()
if(qemu AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
	set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu} -L /usr/${NBDUMP_TARGET})
endif()
