// The nbdump under test, and how it is run here: alone, under a checker,
// or under an emulator. MIT licence: see LICENSE.
#pragma once

#include "process.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace nbt {

// The nbdump under test: the one built here, or an installed one.
inline const std::string tested = NBDUMP;

// Set in a cross build: the command that runs the target's programs here.
std::string emulator();

// The interpreter of the binfmt_misc entry by which the kernel runs file,
// or "": on a host that registers qemu-user there, a foreign binary runs
// under it with no emulator named anywhere. The entries are the kernel's
// own rule, matched here as it matches them: magic and mask at an offset.
std::string binfmt_interpreter(const std::string &file);

// The executable the suite was told to test, where it was told out of band
// (debian/tests/installed): exe must be that file or a copy of its bytes.
void expect_the_tested(const std::string &exe);

// How the tool under test is emulated here, or "" where it runs as it is:
// under the emulator a cross build was given, or under the one the kernel
// itself starts for it.
std::string emulation();

// The command that runs exe, a built nbdump, as the tool with this argv:
// alone; or under NBDUMP_WRAPPER, a checker such as valgrind, which names
// exe as argv[0]; or under the emulator of a cross build, which hands over
// the argv[0] it is given. Each but the first is slower, by the factor
// given; so is a run the kernel hands to an emulator.
struct Command {
	std::string prog;
	std::vector<std::string> argv;
	int slowdown = 1;
};

Command tool_command(std::vector<std::string> argv, const std::string &exe = tested);

// Runs exe, by default the nbdump under test, as the tool with this whole
// argument vector (argv[0] included), under its wrapper or emulator if any.
Result tool(std::vector<std::string> argv, Options o = {}, const std::string &exe = tested);

// nbdump with these operands.
Result nbdump(const std::vector<std::string> &operands, const Options &o = {});

inline const std::string would_block = "Normally I'd block, but you told me not to\n";

inline const std::string usage_tail =
    " <filename>\nReads the content of a file, but doesn't wait for input\n";

// What the tool asks of each read.
inline constexpr size_t read_size = 4096;

} // namespace nbt
