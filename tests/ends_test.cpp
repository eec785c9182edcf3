// How nbdump ends on real files of every kind: one group for each end. MIT licence: see LICENSE.
#include "harness.hpp"

#include <iostream>

namespace {

using nbt::nbdump;
using nbt::Result;
using nbt::TempDir;
using nbt::tool;

// Made when a test runs, not when the program starts: another translation
// unit's strings are not there yet then, in the order some linkers give.
Result would_block()
{
	return {nbt::would_block, "", "exit 255"};
}

TEST(Usage, WrongOperandCountShowsTheInvocationName)
{
	const std::vector<std::string> argvs[] = {
	    {"nbdump"}, {"nbdump", "a", "b"}, {"nbdump", "a", "b", "c"}, {"./some dir/nbdump"}, {"100%s%n%%"},
	    {""},
	};
	for (const auto &argv : argvs) {
		SCOPED_TRACE("argv[0] '" + argv[0] + "', argc " + std::to_string(argv.size()));
		EXPECT_EQ(tool(argv), (Result{"Usage: " + argv[0] + nbt::usage_tail, "", "exit 255"}));
	}
}

// The argument count a program started with an empty vector gets here,
// and from whom: 0 where the kernel lets it through; 1, an empty argv[0],
// from Linux since 5.18, and from an emulator, which hands over its own.
std::pair<int, std::string> count_for_an_empty_vector()
{
	if (auto how = nbt::emulation(); !how.empty())
		return {1, "the tool runs " + how + ", which hands over an empty argv[0]"};
	// This test program, told by NBDUMP_SAY_ARGC to print its count (main.cpp).
	auto r = nbt::spawn(program_invocation_name, {}, {.env = {"NBDUMP_SAY_ARGC=1"}});
	if (r == Result{"1", "", "exit 0"})
		return {1, "the kernel hands over one empty argv[0] for an empty vector"};
	if (r != Result{"0", "", "exit 0"})
		throw std::runtime_error("the argument count probe gave " + ::testing::PrintToString(r));
	return {0, "the kernel hands over an empty vector"};
}

TEST(Usage, EmptyArgumentVector)
{
	auto [argc, why] = count_for_an_empty_vector();
	std::cout << "checked: " << why << ", so the tool sees argc " << argc << "\n";
	// With argc 0 there is no name to show, and the tool shows its own.
	const std::string name = argc == 0 ? "nbdump" : "";
	EXPECT_EQ(tool({}), (Result{"Usage: " + name + nbt::usage_tail, "", "exit 255"})) << why;
}

TEST(Usage, OperandsAreNotRead)
{
	TempDir dir;
	nbt::FifoWithWriter a(dir, "a");
	nbt::FifoWithWriter b(dir, "b");
	a.write("abc");
	b.write("def");
	EXPECT_EQ(nbdump({a.path(), b.path()}), (Result{"Usage: nbdump" + nbt::usage_tail, "", "exit 255"}));
	EXPECT_EQ(a.pending(), 3);
	EXPECT_EQ(b.pending(), 3);
}

TEST(AtItsEnd, NothingFollowsTheData)
{
	TempDir dir;
	nbt::Pipe in;
	nbt::write_all(in.w.get(), "xyz");
	nbt::FifoWithoutWriter no_writer(dir, "fifo");
	struct Row {
		std::string name;
		std::string operand;
		nbt::Options options;
		std::string out;
	};
	std::vector<Row> rows = {
	    {"a regular file", dir.file("f", "data\n"), {}, "data\n"},
	    {"/dev/null", "/dev/null", {}, ""},
	    {"a FIFO with no writer", no_writer.path(), {}, ""},
	    {"standard input holding bytes, never read", dir / "f", {.in = in.r.get()}, "data\n"},
	    // With standard input closed the open returns 0, a descriptor like any other.
	    {"descriptor 0", dir / "f", {.close_stdin = true}, "data\n"},
	};
	// Operands that look like options are file names.
	for (std::string name : {"-", "-n", "--help", "--"}) {
		dir.file(name, "in " + name + "\n");
		rows.push_back({"a file named " + name, name, {.cwd = dir.path()}, "in " + name + "\n"});
	}
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(nbdump({row.operand}, row.options), (Result{row.out, "", "exit 0"}));
	}
	EXPECT_EQ(nbt::pending(in.r.get()), 3);
}

TEST(WouldBlock, AFifoShowsWhatItHoldsNow)
{
	struct Row {
		const char *name;
		std::string waiting;
	};
	const Row rows[] = {
	    {"idle writer", ""},
	    {"partial line", "abc"},
	    {"whole lines", "one\ntwo\n"},
	    {"many chunks", nbt::all_bytes(3 * nbt::read_size + 5)},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		TempDir dir;
		nbt::FifoWithWriter fifo(dir, "fifo");
		fifo.write(row.waiting);
		EXPECT_EQ(nbdump({fifo.path()}), (Result{row.waiting + nbt::would_block, "", "exit 255"}));
		EXPECT_EQ(fifo.pending(), 0);
	}
}

TEST(WouldBlock, APipeByPathThroughDevStdin)
{
	if (auto why = nbt::no_dev_stdin(); !why.empty())
		GTEST_SKIP() << why;
	for (std::string waiting : {"", "piped"}) {
		SCOPED_TRACE("'" + waiting + "' waiting");
		nbt::Pipe in;
		nbt::write_all(in.w.get(), waiting);
		EXPECT_EQ(nbdump({"/dev/stdin"}, {.in = in.r.get()}),
			  (Result{waiting + nbt::would_block, "", "exit 255"}));
	}
}

TEST(WouldBlock, ATerminalGivesWhatWasTyped)
{
	nbt::Pty pty;
	if (!pty.missing().empty())
		GTEST_SKIP() << pty.missing();
	EXPECT_EQ(nbdump({pty.slave()}), would_block());
	pty.type("hello\n");
	EXPECT_EQ(nbdump({pty.slave()}), (Result{"hello\n" + nbt::would_block, "", "exit 255"}));
}

// A virtual console that exists, is not on screen and is not ours;
// why is a reason to skip, where there is none.
std::string spare_console(nbt::Fd &held, std::string &why)
{
	std::string active = nbt::read_file("/sys/class/tty/tty0/active");
	struct stat own {};
	int ctty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
	if (ctty != -1 && fstat(ctty, &own) == -1)
		nbt::die("fstat");
	if (ctty != -1)
		close(ctty);
	why = "no spare virtual console (/dev/tty1../dev/tty63) here";
	for (int i = 1; i <= 63; i++) {
		std::string name = "tty" + std::to_string(i);
		if (name + "\n" == active)
			continue;
		std::string path = "/dev/" + name;
		int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
		if (fd == -1) {
			if (errno == EACCES || errno == EPERM)
				why = "the virtual consoles exist but may not be opened here (" + path +
				      ": " + std::strerror(errno) + ")";
			continue;
		}
		struct stat st {};
		if (fstat(fd, &st) == 0 && (ctty == -1 || st.st_rdev != own.st_rdev)) {
			held.reset(fd);
			return path;
		}
		close(fd);
	}
	return "";
}

TEST(WouldBlock, ASessionLeaderLeavesAConsoleToItsUsers)
{
	// A pty is not hung up this way; only a real terminal shows it.
	if (geteuid() != 0)
		GTEST_SKIP() << "opening a virtual console needs root";
	nbt::Fd held;
	std::string why;
	std::string console = spare_console(held, why);
	if (console.empty())
		GTEST_SKIP() << why;
	// Each run leads a session of its own, with no controlling terminal.
	EXPECT_EQ(nbdump({console}), would_block());
	// Had the tool made the console its controlling terminal, its exit
	// would have hung it up, and this write would fail with EIO.
	EXPECT_EQ(write(held.get(), "\r", 1), 1) << console << ": " << std::strerror(errno);
}

TEST(OpenWouldBlock, AFileUnderWriteLease)
{
	TempDir dir;
	std::string path = dir.file("leased", "held\n");
	nbt::Lease lease(path);
	EXPECT_EQ(nbdump({path}), (Result{"Open would block\n", "", "exit 255"}));
}

TEST(OpenFailed, NoSuchFile)
{
	TempDir dir;
	for (const std::string &path : {dir / "missing", dir / "missing/below", std::string()}) {
		SCOPED_TRACE("'" + path + "'");
		EXPECT_EQ(nbdump({path}), (Result{"Open failed\n", "", "exit 255"}));
	}
}

TEST(OpenFailed, UnreadableForAnOrdinaryUser)
{
	TempDir dir;
	if (auto why = nbt::no_exec(dir); !why.empty())
		GTEST_SKIP() << why;
	// The ordinary user may not reach the build tree, so it runs a copy.
	std::string copy = dir.file("nbdump", nbt::read_file(nbt::tested), 0755);
	std::string secret = dir.file("secret", "no\n", 0000);
	if (auto why = nbt::no_ordinary_user(dir); !why.empty())
		GTEST_SKIP() << why;
	struct Row {
		std::string path;
		Result want;
	};
	const Row rows[] = {
	    {dir.file("readable", "ok\n", 0644), {"ok\n", "", "exit 0"}},
	    {secret, {"Open failed\n", "", "exit 255"}},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.path);
		EXPECT_EQ(tool({"nbdump", row.path}, {.as_nobody = true}, copy), row.want);
	}
}

TEST(ReadError, ADirectory)
{
	// The open succeeds; the first read fails.
	TempDir dir;
	for (const std::string &path : {dir.path(), std::string("/")}) {
		SCOPED_TRACE(path);
		EXPECT_EQ(nbdump({path}), (Result{"Another read error\n", "", "exit 255"}));
	}
}

TEST(WriteFailed, ReportedOnStandardError)
{
	TempDir dir;
	struct Row {
		const char *name;
		std::string input;
		bool closed_pipe; // else /dev/full
	};
	const Row rows[] = {
	    {"small file to /dev/full, lost at the last flush", dir.file("small", "tiny\n"), false},
	    {"large file to /dev/full", dir.file("large", nbt::all_bytes(100000)), false},
	    {"/dev/zero to /dev/full", "/dev/zero", false},
	    {"large file to a pipe with no reader", dir / "large", true},
	    {"small file to a pipe with no reader, lost at the last flush", dir / "small", true},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		nbt::Fd full = nbt::open_or_die("/dev/full", O_WRONLY);
		nbt::Pipe out;
		out.r.reset();
		EXPECT_EQ(nbdump({row.input},
				 {.out = row.closed_pipe ? out.w.get() : full.get(), .ignore_sigpipe = true}),
			  (Result{"", "Write failed\n", "exit 255"}));
	}
}

TEST(WriteFailed, ReportedOnEveryEnd)
{
	// Each end's line, and the data before it, leave in the last flush.
	TempDir dir;
	nbt::FifoWithWriter idle(dir, "idle");
	nbt::FifoWithWriter holding(dir, "holding");
	holding.write("abc");
	std::string leased = dir.file("leased", "held\n");
	nbt::Lease lease(leased);
	struct Row {
		const char *name;
		std::vector<std::string> argv;
	};
	const Row rows[] = {
	    {"usage", {"nbdump"}},
	    {"open would block", {"nbdump", leased}},
	    {"open failed", {"nbdump", dir / "missing"}},
	    {"read would block", {"nbdump", idle.path()}},
	    {"read would block after data", {"nbdump", holding.path()}},
	    {"read error", {"nbdump", dir.path()}},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		nbt::Fd full = nbt::open_or_die("/dev/full", O_WRONLY);
		EXPECT_EQ(tool(row.argv, {.out = full.get()}), (Result{"", "Write failed\n", "exit 255"}));
	}
	// The FIFO's bytes were taken: the loss is reported, not silent.
	EXPECT_EQ(holding.pending(), 0);
}

TEST(WriteFailed, APipeWithNoReaderEndsBySigpipe)
{
	TempDir dir;
	nbt::Pipe out;
	out.r.reset();
	EXPECT_EQ(nbdump({dir.file("f", "x")}, {.out = out.w.get()}),
		  (Result{"", "", "signal " + std::to_string(SIGPIPE)}));
}

TEST(WriteFailed, StopsReadingAtOnce)
{
	TempDir dir;
	nbt::FifoWithWriter fifo(dir, "fifo");
	fifo.capacity(1 << 18);
	const int size = 200000;
	fifo.write(nbt::all_bytes(size));
	nbt::Fd full = nbt::open_or_die("/dev/full", O_WRONLY);
	EXPECT_EQ(nbdump({fifo.path()}, {.out = full.get()}), (Result{"", "Write failed\n", "exit 255"}));
	// The stream fills its buffer, its first write fails, and the tool
	// stops within the read that filled it: at most a buffer and a read.
	const auto buffer = static_cast<int>(nbt::stream_buffer("/dev/full"));
	EXPECT_GE(fifo.pending(), size - buffer - static_cast<int>(nbt::read_size))
	    << "stream buffer " << buffer;
	EXPECT_LT(fifo.pending(), size);
}

} // namespace
