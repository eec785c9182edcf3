// The harness's own promises: what a run is given, and that nothing a test
// starts outlives it. MIT licence: see LICENSE.
#include "harness.hpp"

#include <tuple>

namespace {

using nbt::Result;

TEST(Harness, ARunHasOnlyTheStandardDescriptors)
{
	// A descriptor of the suite's that its children would inherit; above
	// those a preload such as faketime's opens in the child itself, and
	// low enough for any shell's redirections.
	nbt::Fd null(open("/dev/null", O_RDONLY | O_CLOEXEC));
	nbt::Fd held(fcntl(null.get(), F_DUPFD, 6));
	ASSERT_TRUE(held.get() >= 6 && held.get() <= 9) << held.get();
	const std::string fd = std::to_string(held.get());
	EXPECT_EQ(nbt::run({"sh", "-c", "if (: <&" + fd + ") 2>/dev/null; then echo " + fd + " is open; fi"}),
		  (Result{"", "", "exit 0"}));
}

TEST(Harness, ATmpdirWithoutRoomFailsTheRunNamingIt)
{
	// A TMPDIR where no directory can be made (a file), or no file of a few
	// MiB written (a file-size limit, as a full disk): the run ends before
	// any test, with one line that names it.
	nbt::TempDir dir;
	const std::string file = dir.file("file", "");
	// The limit set first, TMPDIR, and what the run must say.
	const std::tuple<std::string, std::string, std::string> rows[] = {
	    {"", file, "TMPDIR " + file + ": no directory can be made there"},
	    {"ulimit -f 1024 && ", dir.path(),
	     "TMPDIR " + dir.path() + ": no room there for a file of 4 MiB"},
	};
	for (const auto &[limit, tmpdir, said] : rows) {
		SCOPED_TRACE(limit + tmpdir);
		// This program, as a cross build's emulator runs it, one quick test
		// should the run start at all.
		std::vector<std::string> argv = {
		    "sh", "-c", limit + "TMPDIR=$1 && export TMPDIR && shift && exec \"$@\"", "sh", tmpdir};
		for (const auto &word : nbt::words(nbt::emulator()))
			argv.push_back(word);
		argv.emplace_back(program_invocation_name);
		argv.emplace_back("--gtest_filter=Harness.ARunHasOnlyTheStandardDescriptors");
		auto r = nbt::run(argv);
		EXPECT_EQ(r.end +
			      (r.out.find("[ RUN") == std::string::npos ? ", no test run" : ", tests run") +
			      (r.err.rfind(said, 0) == 0 && r.err.find('\n', said.size()) == r.err.size() - 1
				   ? ", said"
				   : ", not said"),
			  "exit 1, no test run, said")
		    << r.err;
	}
}

// Whether process pid has ended: gone, or dead and not yet reaped.
bool ended(pid_t pid)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
	std::string stat;
	return !std::getline(in, stat) || stat.substr(stat.rfind(')') + 2, 1) == "Z";
}

TEST(Harness, NothingOutlivesAKilledTest)
{
	// A test killed while it holds a temp dir and a run whose shell started
	// a timeout, which makes a group of its own: its keeper must remove the
	// dir and end the timeout, with the test's descriptor 0 closed or not.
	if (nbt::no_proc())
		GTEST_SKIP()
		    << "no /proc here, so no process of another group in a run's session can be found";
	for (bool closed : {false, true}) {
		SCOPED_TRACE(closed ? "descriptor 0 closed" : "descriptor 0 open");
		nbt::TempDir dir;
		const std::string record = dir / "record";
		// This program, as a cross build's emulator runs it.
		auto argv = nbt::words(nbt::emulator());
		argv.emplace_back(program_invocation_name);
		auto r = nbt::spawn(argv[0], argv,
				    {.close_stdin = closed, .env = {"NBDUMP_KILLED_TEST=" + record}});
		ASSERT_EQ(r.end, "signal " + std::to_string(SIGKILL)) << r.out << r.err;
		std::istringstream said(nbt::read_file(record));
		pid_t timed = 0;
		std::string held;
		said >> timed;
		said.ignore(1);
		std::getline(said, held);
		ASSERT_GT(timed, 0) << nbt::read_file(record);
		bool gone = false;
		for (int i = 0; i < 250 && !gone; i++) {
			gone = access(held.c_str(), F_OK) == -1 && ended(timed);
			if (!gone)
				usleep(20000);
		}
		EXPECT_TRUE(gone) << "left after 5 s: " << (access(held.c_str(), F_OK) == 0 ? held + " " : "")
				  << (ended(timed) ? "" : "timeout " + std::to_string(timed));
		if (!ended(timed))
			kill(timed, SIGKILL);
	}
}

} // namespace
