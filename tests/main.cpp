// The suite's entry. MIT licence: see LICENSE.
#include "harness.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
	// Started with a standard descriptor closed, the suite's own pipes and
	// files would take its place; /dev/null stands there instead.
	for (int fd = 0; fd < 3; fd++)
		if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd)
			return 125;
	// A write to a pipe whose reader is gone (the keeper's), or past a
	// file-size limit, fails the test with its reason, where the signal
	// would end it unseen. Each run starts with both at their defaults.
	nbt::default_signals();
	signal(SIGPIPE, SIG_IGN);
	signal(SIGXFSZ, SIG_IGN);
	// Usage.EmptyArgumentVector runs this program with an empty argument
	// vector and NBDUMP_SAY_ARGC set, to learn what count the kernel hands over.
	if (std::getenv("NBDUMP_SAY_ARGC") != nullptr) {
		std::printf("%d", argc);
		return 0;
	}
	// Harness.NothingOutlivesAKilledTest runs this program as a test that
	// is killed while it holds a temp dir and a run, whose shell has started
	// a timeout, in a group of its own: it writes the dir's path and the
	// timed command's ID to the file named, and its run kills it.
	try {
		if (const char *record = std::getenv("NBDUMP_KILLED_TEST"); record != nullptr) {
			nbt::TempDir dir;
			const std::string script =
			    "timeout 60 sleep 60 & sleep 0.2; printf '%s\\n%s\\n' \"$!\" \"$1\" > \"$2\"; "
			    "kill -KILL $PPID; sleep 60";
			nbt::spawn("sh", {"sh", "-c", script, "sh", dir.path(), record});
			return 1;
		}
		::testing::InitGoogleTest(&argc, argv);
		// Every test makes its directories and files there: where one cannot
		// be made, or the disk has no room for a few files, the whole run
		// fails, naming TMPDIR, before any test starts.
		{
			const nbt::TempDir probe;
			try {
				probe.file("room", std::string(size_t{4} << 20, '\0'));
			} catch (const std::exception &e) {
				throw std::runtime_error("TMPDIR " + nbt::tmp_base() +
							 ": no room there for a file of 4 MiB (" + e.what() +
							 ")");
			}
		}
		return RUN_ALL_TESTS();
	} catch (const std::exception &e) {
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
}
