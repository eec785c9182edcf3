# The project's defaults for the tool's code generation and linking, each of
# which a packager's flags override: a flag that CXXFLAGS, CPPFLAGS (where
# the build passes them) or LDFLAGS already set either way is theirs.
# NBDUMP_HARDENING=OFF adds none of the hardening. Each decision is written
# to flags.txt in the build tree, where the tests check it against the
# commands that built the tool and against the binary: feature, COMPILE,
# LINK or BOTH, HARDENING or SPEED, the regexes that find the packager's
# choice on and off, the decision (project, packager, off, refused or
# no-optimiser), and the project's flags.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(NBDUMP_HARDENING "Add the project's hardening where the packager's flags do not choose" ON)

string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(NBDUMP_GIVEN_CXXFLAGS "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
set(NBDUMP_GIVEN_LDFLAGS "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")
set(decisions ${PROJECT_BINARY_DIR}/flags.txt)
file(WRITE ${decisions} "")

# choose(FEATURE COMPILE|LINK|BOTH HARDENING|SPEED ON OFF FLAG...): the
# packager's choice where the given flags match ON or OFF; else FLAG,
# unless the toolchain refuses it or it is hardening and that is off.
function(choose feature kind class on off)
	set(flags ${ARGN})
	if(kind STREQUAL COMPILE)
		set(given "${NBDUMP_GIVEN_CXXFLAGS}")
	elseif(kind STREQUAL LINK)
		set(given "${NBDUMP_GIVEN_LDFLAGS}")
	else()
		set(given "${NBDUMP_GIVEN_CXXFLAGS} ${NBDUMP_GIVEN_LDFLAGS}")
	endif()
	string(MAKE_C_IDENTIFIER "NBDUMP_TAKES_${feature}" var)
	if(" ${given} " MATCHES "${on}|${off}")
		set(decision packager)
	elseif(class STREQUAL HARDENING AND NOT NBDUMP_HARDENING)
		set(decision off)
	elseif(feature STREQUAL fortify)
		set(decision project)
		# Fortification works only in optimised code: the build's last -O decides.
		string(REGEX MATCHALL "[ ]-O[^ ]*" levels " ${given}")
		list(POP_BACK levels level)
		if(NOT level OR level STREQUAL " -O0")
			set(decision no-optimiser)
		endif()
	elseif(feature STREQUAL pie)
		check_pie_supported(OUTPUT_VARIABLE why LANGUAGES CXX)
		set(decision project)
		if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
			set(decision refused)
		endif()
	elseif(kind STREQUAL COMPILE)
		check_cxx_compiler_flag("${flags}" ${var})
		set(decision refused)
		if(${var})
			set(decision project)
		endif()
	else()
		check_linker_flag(CXX "${flags}" ${var})
		set(decision refused)
		if(${var})
			set(decision project)
		endif()
	endif()
	string(REPLACE ";" " " list "${flags}")
	file(APPEND ${decisions} "${feature}\t${kind}\t${class}\t${on}\t${off}\t${decision}\t${list}\n")
	if(NOT decision STREQUAL project)
		return()
	elseif(feature STREQUAL pie)
		set_target_properties(nbdump PROPERTIES POSITION_INDEPENDENT_CODE ON)
	elseif(kind STREQUAL COMPILE)
		target_compile_options(nbdump PRIVATE ${flags})
	else()
		target_link_options(nbdump PRIVATE ${flags})
	endif()
endfunction()

choose(stack-protector COMPILE HARDENING "[ ]-fstack-protector(-all|-strong|-explicit)?[ ]"
	"[ ]-fno-stack-protector[ ]" -fstack-protector-strong)
# A frame bigger than a page is probed page by page, so that it cannot
# jump over the guard page.
choose(stack-clash COMPILE HARDENING "[ ]-fstack-clash-protection[ ]" "[ ]-fno-stack-clash-protection[ ]"
	-fstack-clash-protection)
# Level 3 also checks calls whose sizes are known only at run time.
check_cxx_source_compiles("
#if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
#error no dynamic object sizes
#endif
int main() {}" NBDUMP_HAVE_FORTIFY_3)
set(level 2)
if(NBDUMP_HAVE_FORTIFY_3)
	set(level 3)
endif()
choose(fortify COMPILE HARDENING "[ ]-D_FORTIFY_SOURCE=[1-9]" "[ ]-U_FORTIFY_SOURCE|[ ]-D_FORTIFY_SOURCE=0"
	-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${level})
choose(pie BOTH HARDENING "[ ]-(static-pie|pie|fpie|fPIE)[ ]" "[ ]-(no-pie|static|fno-pie|fno-PIE)[ ]"
	-fPIE -pie)
choose(relro LINK HARDENING "-z,?relro" "-z,?norelro" -Wl,-z,relro)
choose(now LINK HARDENING "-z,?now" "-z,?lazy" -Wl,-z,now)
# Every byte costs a call into libc: -fno-plt makes it a call through the
# GOT, which binding at start fills, with no PLT jump between. Speed, not
# hardening, so it stays when the hardening is off.
choose(no-plt COMPILE SPEED "[ ]-fno-plt[ ]" "[ ]-fplt[ ]" -fno-plt)
