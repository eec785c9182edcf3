// The harness's probes of the machine: probes.hpp says what each tells. MIT licence: see LICENSE.
#include "probes.hpp"

#include "files.hpp"
#include "process.hpp"
#include "tool.hpp"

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

// Asks the machine whether it can run a given case, by trying the thing itself where possible. The
// functions that return a string give a reason to skip, or "" when nothing stands in the way, so a
// test can hand the text straight to GTEST_SKIP.
bool no_proc()
{
	return access("/proc/self/fd", F_OK) == -1;
}

std::string no_dev_stdin()
{
	return no_proc() ? "no /proc here, and /dev/stdin points into it" : "";
}

std::string no_ordinary_user(const TempDir &dir)
{
	// The same cat on a mode-0000 file runs as the caller and as the ordinary user. Real root
	// reads it and the ordinary user gets cat's exit 1; other pairs of ends tell what is wrong.
	const std::vector<std::string> cat = {"cat", dir.file("unreadable-probe", "", 0000)};
	auto as_is = spawn("cat", cat);
	auto dropped = spawn("cat", cat, {.as_nobody = true});
	unlink(cat[1].c_str());
	if (as_is.end == "exit 0" && dropped.end == "exit 125")
		return "uid " + std::to_string(nobody) +
		       " cannot be taken here (unmapped in this user namespace?)";
	if (dropped.end == "exit 0")
		return "a mode-0000 file is readable even after dropping to uid " + std::to_string(nobody) +
		       ": euid 0 here is not real root (fakeroot?)";
	// A TMPDIR below a directory of mode 0700, as root's own mktemp -d makes.
	if (dropped.end != "exit 1" ||
	    spawn("sh", {"sh", "-c", "cd \"$1\"", "sh", dir.path()}, {.as_nobody = true}).end != "exit 0")
		return "uid " + std::to_string(nobody) + " cannot reach " + dir.path() +
		       ": a directory above it in TMPDIR is closed to other users";
	return "";
}

std::string no_exec(const TempDir &dir)
{
	struct statvfs fs {};
	// If statvfs itself fails, the answer is "", as if programs could run.
	if (statvfs(dir.path().c_str(), &fs) == 0 && (fs.f_flag & ST_NOEXEC) != 0)
		return dir.path() + " is on a filesystem mounted noexec (TMPDIR), where no program can run";
	return "";
}

bool on_path(const std::string &name)
{
	const char *path = std::getenv("PATH");
	std::istringstream dirs(path != nullptr ? path : "");
	// Tries each directory in order: with PATH "/bin:/usr/bin", groff is looked for as /bin/groff,
	// then /usr/bin/groff. Empty entries, which a shell takes as the current directory, are passed
	// over, and an unset PATH finds nothing.
	for (std::string dir; std::getline(dirs, dir, ':');)
		if (!dir.empty() && access(dir.append("/").append(name).c_str(), X_OK) == 0)
			return true;
	return false;
}

} // namespace nbt
