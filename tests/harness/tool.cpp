// The harness's tool under test: tool.hpp says what each part does. MIT licence: see LICENSE.
#include "tool.hpp"

#include "files.hpp"
#include "probes.hpp"
#include "process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nbt {

std::string emulator()
{
	return NBDUMP_EMULATOR;
}

std::string binfmt_interpreter(const std::string &file)
{
	const std::string dir = "/proc/sys/fs/binfmt_misc";
	// Where binfmt_misc is not mounted the file does not open, the extraction fails, and the
	// answer is "" just as when it is disabled.
	std::ifstream status(dir + "/status");
	std::string word;
	if (!(status >> word) || word != "enabled")
		return "";
	// The kernel matches within the first 256 bytes.
	std::string head(256, '\0');
	std::ifstream exe(file, std::ios::binary);
	exe.read(head.data(), static_cast<std::streamsize>(head.size()));
	// A file shorter than 256 bytes leaves only what was read, and one that cannot be opened
	// leaves nothing, so the size check below rejects every entry.
	head.resize(static_cast<size_t>(exe.gcount()));
	// Two hex digits make one byte: "7f45" gives 0x7f, 0x45.
	auto bytes = [](const std::string &hex) {
		std::string b;
		for (size_t i = 0; i + 1 < hex.size(); i += 2)
			b += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
		return b;
	};
	DIR *d = opendir(dir.c_str());
	if (d == nullptr)
		return "";
	std::string found;
	while (const dirent *e = readdir(d)) {
		const std::string name = e->d_name;
		if (name == "." || name == ".." || name == "register" || name == "status")
			continue;
		std::string path = dir;
		std::ifstream entry(path.append("/").append(name));
		bool enabled = false;
		std::string interpreter;
		std::string magic;
		std::string mask;
		size_t offset = 0;
		for (std::string line; std::getline(entry, line);) {
			const std::string key = line.substr(0, line.find(' '));
			// A line that is one bare word, such as "enabled", is all key and has an empty value.
			const std::string value = key.size() < line.size() ? line.substr(key.size() + 1) : "";
			if (key == "enabled")
				enabled = true;
			else if (key == "interpreter")
				interpreter = value;
			else if (key == "offset")
				offset = std::stoul(value);
			else if (key == "magic")
				magic = bytes(value);
			else if (key == "mask")
				mask = bytes(value);
		}
		// An entry that matches by file extension has no magic and is passed over; the size test
		// keeps head[offset + i] within the bytes read.
		if (!enabled || magic.empty() || head.size() < offset + magic.size())
			continue;
		// A magic without a mask is matched whole.
		bool match = true;
		// Only bits set in the mask count: magic 02 with mask fe also accepts 03, since 02 ^ 03 =
		// 01 and 01 & fe = 0.
		for (size_t i = 0; i < magic.size(); i++)
			match =
			    match && ((head[offset + i] ^ magic[i]) & (i < mask.size() ? mask[i] : ~0)) == 0;
		if (match)
			found = interpreter;
	}
	closedir(d);
	return found;
}

void expect_the_tested(const std::string &exe)
{
	const char *want = std::getenv("NBDUMP_INSTALLED");
	if (want == nullptr)
		return;
	struct stat a {};
	struct stat b {};
	if (stat(exe.c_str(), &a) == -1 || stat(want, &b) == -1)
		die("stat");
	// The same device and inode settle it without reading either file; the byte comparison lets
	// through the copy a loop case makes for nobody.
	if ((a.st_dev != b.st_dev || a.st_ino != b.st_ino) && read_file(exe) != read_file(want))
		throw std::runtime_error("the suite runs " + exe + ", not NBDUMP_INSTALLED's " + want);
}

std::string emulation()
{
	// Worked out once per process, and from tested, whatever exe tool_command is given.
	static const std::string how = [] {
		if (!emulator().empty())
			return "under the emulator " + emulator();
		if (auto interpreter = binfmt_interpreter(tested); !interpreter.empty())
			return "under " + interpreter + ", which the kernel's binfmt_misc runs it with";
		return std::string();
	}();
	return how;
}

Command tool_command(std::vector<std::string> argv, const std::string &exe)
{
	expect_the_tested(exe);
	const char *w = std::getenv("NBDUMP_WRAPPER");
	auto prefix = words(w != nullptr ? w : "");
	// A wrapper takes the emulator's place: with both set, the emulator is not used.
	if (prefix.empty() && !emulator().empty()) {
		prefix = words(emulator());
		prefix.insert(prefix.end(), {"-0", argv.empty() ? "" : argv[0]});
	}
	// Here alone argv goes through untouched, even when empty.
	if (prefix.empty())
		return {exe, std::move(argv), emulation().empty() ? 1 : 10};
	prefix.push_back(exe);
	// argv[0] is dropped, as exe stands there: {"nbdump", "f"} under "valgrind -q" becomes
	// valgrind -q EXE f.
	if (!argv.empty())
		prefix.insert(prefix.end(), argv.begin() + 1, argv.end());
	return {prefix[0], prefix, 10};
}

Result tool(std::vector<std::string> argv, Options o, const std::string &exe)
{
	auto c = tool_command(std::move(argv), exe);
	// The default 5 s becomes 50 s at a slowdown of 10; o is a copy, so the caller's limit stays
	// as it was.
	o.limit *= c.slowdown;
	return spawn(c.prog, c.argv, o);
}

Result nbdump(const std::vector<std::string> &operands, const Options &o)
{
	std::vector<std::string> argv = {"nbdump"};
	argv.insert(argv.end(), operands.begin(), operands.end());
	return tool(argv, o);
}

} // namespace nbt
