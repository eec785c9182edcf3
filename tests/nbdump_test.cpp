// What nbdump prints and how it ends, on real files of every kind. MIT licence: see LICENSE.
#include "harness.hpp"

namespace {

using nbt::Child;
using nbt::nbdump;
using nbt::spawn;
using nbt::TempDir;

struct UsageRow {
	std::vector<std::string> argv;
	std::string name; // as the usage line must show it
};

TEST(Usage, WrongOperandCountShowsTheInvocationName)
{
	const UsageRow rows[] = {
	    {{"nbdump"}, "nbdump"},
	    {{"nbdump", "a", "b"}, "nbdump"},
	    {{"nbdump", "a", "b", "c"}, "nbdump"},
	    {{"./some dir/nbdump"}, "./some dir/nbdump"},
	    {{"100%s%n%%"}, "100%s%n%%"},
	    {{""}, ""},
	};
	for (const auto &row : rows) {
		Child c;
		c.argv = row.argv;
		auto r = spawn(c);
		SCOPED_TRACE("argv[0] '" + row.argv[0] + "', argc " + std::to_string(row.argv.size()));
		EXPECT_EQ(r.out, "Usage: " + row.name + nbt::usage_tail);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.end, "exit 255");
	}
}

TEST(Usage, EmptyArgumentVector)
{
	// The kernel may hand over argc 0 or, since 5.18, one empty argv[0].
	Child c;
	c.argv = {};
	auto r = spawn(c);
	EXPECT_TRUE(r.out == "Usage: nbdump" + nbt::usage_tail || r.out == "Usage: " + nbt::usage_tail)
	    << r.out;
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.end, "exit 255");
}

TEST(Usage, OperandsAreNotRead)
{
	TempDir dir;
	nbt::Fifo a(dir, "a", true);
	nbt::Fifo b(dir, "b", true);
	a.write("abc");
	b.write("def");
	auto r = nbdump({a.path(), b.path()});
	EXPECT_EQ(r.out, "Usage: nbdump" + nbt::usage_tail);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.end, "exit 255");
	EXPECT_EQ(a.pending(), 3);
	EXPECT_EQ(b.pending(), 3);
}

TEST(RegularFile, CopiedByteForByte)
{
	TempDir dir;
	for (size_t size :
	     {0UL, 1UL, 255UL, 4095UL, 4096UL, 4097UL, 8192UL, 64 * 4096UL, 64 * 4096UL + 123}) {
		SCOPED_TRACE("size " + std::to_string(size));
		auto content = nbt::all_bytes(size);
		auto r = nbdump({dir.file("f", content)});
		EXPECT_EQ(r.out.size(), size);
		EXPECT_TRUE(r.out == content);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.end, "exit 0");
	}
}

TEST(RegularFile, LargerThan2GiB)
{
	// Without 64-bit offsets a 32-bit build's open fails here (EOVERFLOW).
	// The file is sparse, and a non-blocking pipe that nobody drains ends
	// the copy once it is full, so the run takes no longer than a small one.
	TempDir dir;
	const std::string head = "first bytes of a large file";
	std::string path = dir.file("large", head);
	{
		nbt::Fd fd = nbt::open_or_die(path, O_WRONLY);
		if (ftruncate64(fd.get(), (off64_t{1} << 31) + 5) == -1)
			GTEST_SKIP() << "no file over 2 GiB can be made in " << dir.path() << " ("
				     << std::strerror(errno) << ")";
	}
	nbt::Pipe out;
	if (fcntl(out.w.get(), F_SETFL, O_NONBLOCK) == -1)
		nbt::die("F_SETFL");
	Child c;
	c.argv = {"nbdump", path};
	c.out = out.w.get();
	auto r = spawn(c);
	out.w.reset();
	char buf[64] = {};
	ssize_t n = read(out.r.get(), buf, head.size());
	r.out = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
	EXPECT_EQ(r, (nbt::Result{head, "Write failed\n", "exit 255"}));
}

TEST(RegularFile, OperandsThatLookLikeOptionsAreFileNames)
{
	TempDir dir;
	for (std::string name : {"-", "-n", "--help", "--"}) {
		SCOPED_TRACE(name);
		dir.file(name, "in " + name + "\n");
		Child c;
		c.argv = {"nbdump", name};
		c.cwd = dir.path();
		auto r = spawn(c);
		EXPECT_EQ(r.out, "in " + name + "\n");
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.end, "exit 0");
	}
}

TEST(RegularFile, StandardInputIsNeverRead)
{
	TempDir dir;
	nbt::Pipe in;
	nbt::write_all(in.w.get(), "xyz");
	Child c;
	c.argv = {"nbdump", dir.file("f", "data")};
	c.in = in.r.get();
	auto r = spawn(c);
	EXPECT_EQ(r.out, "data");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.end, "exit 0");
	EXPECT_EQ(nbt::pending(in.r.get()), 3);
}

TEST(RegularFile, CopiedWhenItsDescriptorIsZero)
{
	// With standard input closed the open returns 0, a descriptor like any other.
	TempDir dir;
	Child c;
	c.argv = {"nbdump", dir.file("f", "zero\n")};
	c.no_stdin = true;
	auto r = spawn(c);
	EXPECT_EQ(r.out, "zero\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.end, "exit 0");
}

TEST(FailureLine, BadOperands)
{
	TempDir dir;
	struct Row {
		std::string path;
		std::string out;
	};
	const Row rows[] = {
	    {dir / "missing", "Open failed\n"},
	    {dir / "missing/below", "Open failed\n"},
	    {"", "Open failed\n"},
	    {dir.path(), "Another read error\n"}, // the open succeeds, the read fails
	    {"/", "Another read error\n"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE("'" + row.path + "'");
		auto r = nbdump({row.path});
		EXPECT_EQ(r.out, row.out);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.end, "exit 255");
	}
}

TEST(OpenFailed, UnreadableFileForAnOrdinaryUser)
{
	TempDir dir;
	// The ordinary user may not reach the build tree, so it runs a copy.
	std::string copy = dir.file("nbdump", nbt::read_file(nbt::tool), 0755);
	std::string secret = dir.file("secret", "no\n", 0000);
	// Where euid 0 is not real root (fakeroot, a user namespace) the drop
	// to an ordinary user fails or changes nothing; the case needs one.
	Child probe;
	probe.prog = "cat";
	probe.host = true;
	probe.argv = {"cat", secret};
	auto as_is = spawn(probe);
	probe.as_nobody = true;
	auto dropped = spawn(probe);
	if (as_is.end == "exit 0" && dropped.end == "exit 125")
		GTEST_SKIP() << "uid " << nbt::nobody
			     << " cannot be taken here (unmapped in this user namespace?)";
	if (dropped.end == "exit 0")
		GTEST_SKIP() << "a mode-0000 file is readable even after dropping to uid " << nbt::nobody
			     << ": euid 0 here is not real root (fakeroot?)";
	struct Row {
		std::string path;
		std::string out;
		std::string end;
	};
	const Row rows[] = {
	    {dir.file("readable", "ok\n", 0644), "ok\n", "exit 0"},
	    {secret, "Open failed\n", "exit 255"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.path);
		Child c;
		c.prog = copy;
		c.argv = {"nbdump", row.path};
		c.as_nobody = true;
		auto r = spawn(c);
		EXPECT_EQ(r.out, row.out);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.end, row.end);
	}
}

TEST(OpenWouldBlock, FileUnderWriteLease)
{
	TempDir dir;
	std::string path = dir.file("leased", "held\n");
	nbt::Lease lease(path);
	auto r = nbdump({path});
	EXPECT_EQ(r.out, "Open would block\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.end, "exit 255");
}

TEST(Fifo, WhatItHoldsNow)
{
	struct Row {
		const char *name;
		bool writer;
		std::string waiting;
		std::string out;
		std::string end;
	};
	const Row rows[] = {
	    {"no writer", false, "", "", "exit 0"},
	    {"idle writer", true, "", nbt::would_block, "exit 255"},
	    {"partial line", true, "abc", "abc" + nbt::would_block, "exit 255"},
	    {"whole lines", true, "one\ntwo\n", "one\ntwo\n" + nbt::would_block, "exit 255"},
	    {"many chunks", true, nbt::all_bytes(3 * 4096 + 5),
	     nbt::all_bytes(3 * 4096 + 5) + nbt::would_block, "exit 255"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		TempDir dir;
		nbt::Fifo fifo(dir, "fifo", row.writer);
		if (row.writer)
			fifo.write(row.waiting);
		auto r = nbdump({fifo.path()});
		EXPECT_TRUE(r.out == row.out) << r.out.size() << " bytes";
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.end, row.end);
		if (row.writer) {
			EXPECT_EQ(fifo.pending(), 0);
		}
	}
}

TEST(Pipe, ReadByPathThroughDevStdin)
{
	if (nbt::no_proc())
		GTEST_SKIP() << "no /proc here, and /dev/stdin points into it";
	for (std::string waiting : {"", "piped"}) {
		SCOPED_TRACE("'" + waiting + "' waiting");
		nbt::Pipe in;
		nbt::write_all(in.w.get(), waiting);
		Child c;
		c.argv = {"nbdump", "/dev/stdin"};
		c.in = in.r.get();
		auto r = spawn(c);
		EXPECT_EQ(r.out, waiting + nbt::would_block);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.end, "exit 255");
	}
}

TEST(Terminal, DrainsWhatWasTyped)
{
	nbt::Pty pty;
	if (!pty.missing().empty())
		GTEST_SKIP() << "no pseudo-terminal can be made here (" << pty.missing() << ")";
	auto r = nbdump({pty.slave()});
	EXPECT_EQ(r.out, nbt::would_block);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.end, "exit 255");

	pty.type("hello\n");
	r = nbdump({pty.slave()});
	EXPECT_EQ(r.out, "hello\n" + nbt::would_block);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.end, "exit 255");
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

TEST(Terminal, SessionLeaderLeavesAConsoleToItsUsers)
{
	// A pty is not hung up this way; only a real terminal shows it.
	if (geteuid() != 0)
		GTEST_SKIP() << "opening a virtual console needs root";
	nbt::Fd held;
	std::string why;
	std::string console = spare_console(held, why);
	if (console.empty())
		GTEST_SKIP() << why;
	Child c;
	c.argv = {"nbdump", console};
	c.new_session = true;
	auto r = spawn(c);
	EXPECT_EQ(r.out, nbt::would_block);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.end, "exit 255");
	// Had the tool made the console its controlling terminal, its exit
	// would have hung it up, and this write would fail with EIO.
	EXPECT_EQ(write(held.get(), "\r", 1), 1) << console << ": " << std::strerror(errno);
}

TEST(Device, NullIsAtItsEnd)
{
	auto r = nbdump({"/dev/null"});
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.end, "exit 0");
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
		Child c;
		c.argv = {"nbdump", row.input};
		c.out = row.closed_pipe ? out.w.get() : full.get();
		c.ignore_sigpipe = true;
		auto r = spawn(c);
		EXPECT_EQ(r.err, "Write failed\n");
		EXPECT_EQ(r.end, "exit 255");
	}
}

TEST(WriteFailed, ReportedOnEveryEnd)
{
	// Each end's line, and the data before it, leave in the last flush.
	TempDir dir;
	nbt::Fifo idle(dir, "idle", true);
	nbt::Fifo holding(dir, "holding", true);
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
		Child c;
		c.argv = row.argv;
		c.out = full.get();
		auto r = spawn(c);
		EXPECT_EQ(r.err, "Write failed\n");
		EXPECT_EQ(r.end, "exit 255");
	}
	// The FIFO's bytes were taken: the loss is reported, not silent.
	EXPECT_EQ(holding.pending(), 0);
}

TEST(WriteFailed, PipeWithNoReaderEndsBySigpipe)
{
	TempDir dir;
	nbt::Pipe out;
	out.r.reset();
	Child c;
	c.argv = {"nbdump", dir.file("f", "x")};
	c.out = out.w.get();
	auto r = spawn(c);
	EXPECT_EQ(r.end, "signal " + std::to_string(SIGPIPE));
	EXPECT_EQ(r.err, "");
}

TEST(WriteFailed, StopsReadingAtOnce)
{
	TempDir dir;
	nbt::Fifo fifo(dir, "fifo", true);
	fifo.capacity(1 << 18);
	const int size = 200000;
	fifo.write(nbt::all_bytes(size));
	nbt::Fd full = nbt::open_or_die("/dev/full", O_WRONLY);
	Child c;
	c.argv = {"nbdump", fifo.path()};
	c.out = full.get();
	auto r = spawn(c);
	EXPECT_EQ(r.err, "Write failed\n");
	EXPECT_EQ(r.end, "exit 255");
	// The stream fills its buffer, its first write fails, and the tool
	// stops within the read that filled it: at most a buffer and a read.
	const auto buffer = static_cast<int>(nbt::stream_buffer("/dev/full"));
	EXPECT_GE(fifo.pending(), size - buffer - 4096) << "stream buffer " << buffer;
	EXPECT_LT(fifo.pending(), size);
}

} // namespace
