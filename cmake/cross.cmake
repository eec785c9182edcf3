# Cross build for a Debian multiarch triplet, with Debian's cross compiler
# and the target's libraries from its libc6-*-cross packages:
#   cmake --preset cross -DNBDUMP_TARGET=arm-linux-gnueabihf
# tests/CMakeLists.txt chooses what runs the target's tests here.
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
