# The project's hardening: defaults that a packager's flags override, flag
# by flag. A flag that CXXFLAGS, CPPFLAGS (where the build passes them) or
# LDFLAGS already set either way is theirs; NBDUMP_HARDENING=OFF adds none.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(NBDUMP_HARDENING "Add the project's hardening where the packager's flags do not choose" ON)

string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(NBDUMP_GIVEN_CXXFLAGS "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
set(NBDUMP_GIVEN_LDFLAGS "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")

# harden(COMPILE|LINK REGEX FLAG): FLAG, unless the given flags match REGEX
# or the toolchain refuses it.
function(harden kind regex flag)
	if(NOT NBDUMP_HARDENING)
		return()
	endif()
	string(MAKE_C_IDENTIFIER "NBDUMP_TAKES${flag}" var)
	if(kind STREQUAL COMPILE)
		if(NOT " ${NBDUMP_GIVEN_CXXFLAGS} " MATCHES "${regex}")
			check_cxx_compiler_flag(${flag} ${var})
			if(${var})
				target_compile_options(nbdump PRIVATE ${flag})
			endif()
		endif()
	elseif(NOT " ${NBDUMP_GIVEN_LDFLAGS} " MATCHES "${regex}")
		check_linker_flag(CXX ${flag} ${var})
		if(${var})
			target_link_options(nbdump PRIVATE ${flag})
		endif()
	endif()
endfunction()

harden(COMPILE "[ ]-f(no-)?stack-protector" -fstack-protector-strong)
# A frame bigger than a page is probed page by page, so that it cannot
# jump over the guard page.
harden(COMPILE "[ ]-f(no-)?stack-clash-protection" -fstack-clash-protection)
# Every byte costs a call into libc: -fno-plt makes it a call through the
# GOT, which binding at start fills, with no PLT jump between. Speed, not
# hardening, but the packager's choice all the same.
harden(COMPILE "[ ]-f(no-)?plt[ ]" -fno-plt)
harden(LINK "-z,?(no)?relro" -Wl,-z,relro)
harden(LINK "-z,?(now|lazy)" -Wl,-z,now)

# Position independence, unless the packager chose how to link.
if(NBDUMP_HARDENING AND NOT " ${NBDUMP_GIVEN_CXXFLAGS} ${NBDUMP_GIVEN_LDFLAGS} " MATCHES
		"[ ]-(no-pie|static|static-pie|f(no-)?(pie|PIE))[ ]")
	check_pie_supported()
	set_target_properties(nbdump PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()

# Fortification works only in optimised code: the build's last -O decides.
string(REGEX MATCHALL "[ ]-O[^ ]*" levels " ${NBDUMP_GIVEN_CXXFLAGS}")
list(POP_BACK levels level)
if(NBDUMP_HARDENING AND NOT NBDUMP_GIVEN_CXXFLAGS MATCHES "_FORTIFY_SOURCE"
		AND level AND NOT level STREQUAL " -O0")
	# Level 3 also checks calls whose sizes are known only at run time.
	check_cxx_source_compiles("
#if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
#error no dynamic object sizes
#endif
int main() {}" NBDUMP_HAVE_FORTIFY_3)
	if(NBDUMP_HAVE_FORTIFY_3)
		target_compile_options(nbdump PRIVATE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3)
	else()
		target_compile_options(nbdump PRIVATE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
	endif()
endif()
