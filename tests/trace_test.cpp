// Rare answers forced with strace, and the calls the tool makes, for each end. MIT licence: see LICENSE.
#include "harness.hpp"

#include <regex>
#include <sstream>

namespace {

using nbt::Result;
using nbt::TempDir;

// Runs the tool under strace with these options; the trace goes to dir/trace.
Result traced(const TempDir &dir, std::vector<std::string> options, const std::vector<std::string> &operands,
	      int out = -1)
{
	nbt::expect_the_tested(nbt::tested);
	std::vector<std::string> argv = {"strace", "-qq", "-o", dir / "trace"};
	argv.insert(argv.end(), options.begin(), options.end());
	argv.push_back("--");
	argv.push_back(nbt::tested);
	argv.insert(argv.end(), operands.begin(), operands.end());
	// LeakSanitizer cannot run under a tracer; the tool allocates nothing anyway.
	// The trace is parsed, so it is written in the C locale.
	return nbt::spawn("strace", argv, {.out = out, .env = {"ASAN_OPTIONS=detect_leaks=0", "LC_ALL=C"}});
}

std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> v;
	std::istringstream in(text);
	// strace pads the result into a column; a single space is easier to match.
	static const std::regex pad(R"(\) +=)");
	for (std::string l; std::getline(in, l);)
		v.push_back(std::regex_replace(l, pad, ") ="));
	return v;
}

// The system calls by which this build opens, reads and writes, learnt by
// tracing it once: another C library may call open, or writev.
struct Calls {
	std::string open, read, write;
};

Calls calls_of_tool(const TempDir &dir)
{
	auto file = dir.file("probe", "probe");
	auto r = traced(dir, {"-e", "trace=%file,%desc"}, {file});
	Calls c;
	for (const auto &l : lines(nbt::read_file(dir / "trace"))) {
		auto name = l.substr(0, l.find('('));
		if (l.find("\"" + file + "\"") != std::string::npos && l.rfind("execve(", 0) != 0)
			c.open = name;
		else if (!c.open.empty() && c.read.empty() && name.rfind("read", 0) == 0)
			c.read = name;
		else if (l.find("(1, ") == name.size() && name.rfind("write", 0) == 0)
			c.write = name;
	}
	if (r.end != "exit 0" || c.open.empty() || c.read.empty() || c.write.empty())
		throw std::runtime_error("cannot tell the tool's calls from its trace:\n" +
					 nbt::read_file(dir / "trace"));
	return c;
}

// Why strace cannot judge the tool here, or "".
std::string no_strace()
{
	if (!nbt::on_path("strace"))
		return "strace is not installed here";
	// A trace of the tool alone would not be what the wrapper's run does.
	if (const char *w = std::getenv("NBDUMP_WRAPPER"); w != nullptr && *w != '\0')
		return std::string("the runs go under NBDUMP_WRAPPER (") + w +
		       "), which strace would not trace";
	if (auto how = nbt::emulation(); !how.empty())
		return "the tool runs " + how + ", so strace would see the emulator's calls, not the tool's";
	if (nbt::tmp_base().find('\n') != std::string::npos)
		return "TMPDIR holds a newline, which strace writes as \\n in the paths it shows and matches";
	auto r = nbt::run({"strace", "-qq", "-o", "/dev/null", "true"});
	if (r.end != "exit 0" && r.err.find("ptrace") != std::string::npos)
		return "the kernel refuses ptrace here: " + r.err;
	if (r.end != "exit 0")
		throw std::runtime_error("strace does not run: " + r.err);
	return "";
}

// Injection by strace -P finds a path among the call's arguments, and the
// path that a descriptor stands for in /proc.
std::string no_injection(const std::string &call)
{
	if (auto why = no_strace(); !why.empty())
		return why;
	if (call != "open" && nbt::no_proc())
		return "no /proc here, so strace cannot tell which descriptor holds which path";
	return "";
}

#define SKIP_UNLESS_INJECTED(call)                                                                           \
	if (auto why = no_injection(call); !why.empty())                                                     \
	GTEST_SKIP() << why

struct Injected {
	std::string call; // "open", "read" or "write", as this build makes it
	std::string fault;
	std::string out;
};

// Runs the tool on file once for each fault injected, and checks what it printed.
void expect_injected(const std::string &file, const std::vector<Injected> &rows)
{
	TempDir dir;
	auto calls = calls_of_tool(dir);
	for (const auto &row : rows) {
		auto inject = (row.call == "open" ? calls.open : calls.read) + ":" + row.fault;
		SCOPED_TRACE(inject);
		EXPECT_EQ(traced(dir, {"-P", file, "-e", "inject=" + inject}, {file}),
			  (Result{row.out, "", "exit 255"}));
	}
}

TEST(OpenWouldBlock, ForcedByStrace)
{
	SKIP_UNLESS_INJECTED("open");
	TempDir dir;
	expect_injected(dir.file("f", "data"), {{"open", "error=EAGAIN", "Open would block\n"}});
}

TEST(OpenFailed, ForcedByStrace)
{
	SKIP_UNLESS_INJECTED("open");
	TempDir dir;
	expect_injected(dir.file("f", "data"), {{"open", "error=EACCES", "Open failed\n"},
						{"open", "error=EINTR", "Open failed\n"}});
}

TEST(ReadError, ForcedByStrace)
{
	SKIP_UNLESS_INJECTED("read");
	TempDir dir;
	auto content = nbt::all_bytes(10000);
	expect_injected(
	    dir.file("f", content),
	    {
		{"read", "error=EIO", "Another read error\n"},
		{"read", "error=EINTR", "Another read error\n"},
		{"read", "error=EIO:when=2", content.substr(0, nbt::read_size) + "Another read error\n"},
		{"read", "error=EINTR:when=3",
		 content.substr(0, 2 * nbt::read_size) + "Another read error\n"},
	    });
}

TEST(WouldBlock, ForcedByStrace)
{
	SKIP_UNLESS_INJECTED("read");
	TempDir dir;
	auto content = nbt::all_bytes(10000);
	expect_injected(dir.file("f", content), {
						    {"read", "error=EAGAIN", nbt::would_block},
						    {"read", "error=EAGAIN:when=2",
						     content.substr(0, nbt::read_size) + nbt::would_block},
						});
}

TEST(WriteFailed, ForcedByStraceLeavesAPrefix)
{
	SKIP_UNLESS_INJECTED("write");
	TempDir dir;
	auto calls = calls_of_tool(dir);
	auto file = dir.file("f", nbt::all_bytes(100000));
	auto small = dir.file("small", "0123456789");
	struct Row {
		std::string input;
		std::string fault;
	};
	const Row rows[] = {
	    {file, "error=ENOSPC"},	{file, "error=ENOSPC:when=3"}, {file, "error=EIO"},
	    {file, "error=EIO:when=5"}, {small, "error=ENOSPC"}, // the only write, at the final flush
	};
	for (const auto &row : rows) {
		auto inject = calls.write + ":" + row.fault;
		SCOPED_TRACE(inject + " on " + row.input);
		std::string sink = dir / "out";
		nbt::Fd out = nbt::open_or_die(sink, O_WRONLY | O_CREAT | O_TRUNC);
		auto r = traced(dir, {"-P", sink, "-e", "inject=" + inject}, {row.input}, out.get());
		EXPECT_EQ(r, (Result{"", "Write failed\n", "exit 255"}));
		auto got = nbt::read_file(sink);
		auto want = nbt::read_file(row.input);
		EXPECT_LT(got.size(), want.size());
		EXPECT_TRUE(want.compare(0, got.size(), got) == 0) << "output is not a prefix of the input";
	}
}

TEST(WriteFailed, ForcedByStraceAfterDataFromAFifo)
{
	SKIP_UNLESS_INJECTED("write");
	// The stream's first write goes out while the copy runs; the rest and
	// the notice, in the writes after it, do not. What reached the file
	// must not pass for the whole, and no notice may follow it.
	TempDir dir;
	auto calls = calls_of_tool(dir);
	std::string sink = dir / "out";
	nbt::Fd out = nbt::open_or_die(sink, O_WRONLY | O_CREAT | O_TRUNC);
	nbt::FifoWithWriter fifo(dir, "fifo");
	// More than any C library's stream buffer, and all of it in the FIFO.
	auto content = nbt::all_bytes(65536);
	fifo.write(content);
	auto r = traced(dir, {"-P", sink, "-e", "inject=" + calls.write + ":error=ENOSPC:when=2+"},
			{fifo.path()}, out.get());
	EXPECT_EQ(r, (Result{"", "Write failed\n", "exit 255"}));
	auto got = nbt::read_file(sink);
	EXPECT_TRUE(!got.empty() && got.size() < content.size() && content.compare(0, got.size(), got) == 0)
	    << got.size() << " bytes reached the file, not a part of the data's first bytes";
}

struct Shape {
	std::vector<std::string> on_operand; // calls on the operand's descriptor after its open
	std::vector<size_t> writes;	     // sizes of the writes to standard output
	std::string trace;
};

// The calls one run made, taken from its trace.
Shape shape_of(const std::string &trace, const std::string &path)
{
	Shape s;
	s.trace = trace;
	// O_LARGEFILE is how a 32-bit C library asks for 64-bit offsets.
	const std::regex opened("^(openat\\(AT_FDCWD, |open\\()\"" + path + "\", ([A-Z_|]+)\\) = ([0-9]+)$");
	std::string fd; // the operand's descriptor, once open
	static const std::regex write_re(R"(^writev?\(1, .*\) = (\d+)$)");
	for (const auto &l : lines(trace)) {
		std::smatch m;
		if (std::regex_match(l, m, opened)) {
			EXPECT_TRUE(fd.empty()) << "opened twice";
			std::string flags = "|";
			flags.append(m[2].str()).append("|");
			if (auto at = flags.find("|O_LARGEFILE|"); at != std::string::npos)
				flags.erase(at, 12);
			EXPECT_EQ(flags, "|O_RDONLY|O_NOCTTY|O_NONBLOCK|") << l;
			fd = m[3];
		} else if (l.rfind("execve(", 0) != 0 && l.find(path) != std::string::npos) {
			ADD_FAILURE() << "the operand is touched other than by its open: " << l;
		} else if (!fd.empty() && (l.find("(" + fd + ",") != std::string::npos ||
					   l.find("(" + fd + ")") != std::string::npos)) {
			s.on_operand.push_back(l);
		}
		if (std::regex_match(l, m, write_re))
			s.writes.push_back(std::stoul(m[1]));
	}
	EXPECT_FALSE(fd.empty()) << "the operand is never opened";
	// A query of the operand's type or size is a call on its path or its
	// descriptor, which the callers match against the reads they expect.
	// The loader and stdio stat their own files and standard output, each
	// C library by a call of its own choosing; those are not the tool's.
	// No C library waits, sleeps or syncs on its own, so these are.
	for (const char *call : {"poll(", "ppoll(", "select(", "pselect6(", "epoll", "nanosleep(",
				 "clock_nanosleep(", "rt_sigaction(", "sigaltstack(", "alarm(", "setitimer(",
				 "fsync(", "fdatasync(", "sync_file_range(", "syncfs("})
		for (const auto &l : lines(trace))
			EXPECT_NE(l.rfind(call, 0), 0U) << l;
	return s;
}

// The sanitizer runtime makes system calls of its own.
#ifdef NBDUMP_SANITIZED
#define SKIP_UNLESS_TRACED() GTEST_SKIP() << "the sanitizer runtime makes system calls of its own"
#else
#define SKIP_UNLESS_TRACED()                                                                                 \
	if (auto why = no_strace(); !why.empty())                                                            \
	GTEST_SKIP() << why
#endif

TEST(AtItsEnd, CallsOnARegularFile)
{
	SKIP_UNLESS_TRACED();
	TempDir dir;
	const size_t size = 100000;
	auto content = nbt::all_bytes(size);
	auto file = dir.file("f", content);
	// Written to a file, as a stream buffers it.
	const std::string sink = dir / "out";
	{
		nbt::Fd out = nbt::open_or_die(sink, O_WRONLY | O_CREAT | O_TRUNC);
		ASSERT_EQ(traced(dir, {}, {file}, out.get()), (Result{"", "", "exit 0"}));
	}
	ASSERT_TRUE(nbt::read_file(sink) == content);
	auto s = shape_of(nbt::read_file(dir / "trace"), file);

	// One read of the full buffer per chunk, then the one that finds the end.
	std::vector<std::string> reads;
	const std::string asked = std::to_string(nbt::read_size) + ") = ";
	for (size_t i = 0; i < size / nbt::read_size; i++)
		reads.push_back(asked + std::to_string(nbt::read_size));
	reads.push_back(asked + std::to_string(size % nbt::read_size));
	reads.push_back(asked + "0");
	ASSERT_EQ(s.on_operand.size(), reads.size()) << s.trace;
	for (size_t i = 0; i < reads.size(); i++) {
		EXPECT_EQ(s.on_operand[i].rfind("read(", 0), 0U) << s.on_operand[i];
		EXPECT_TRUE(s.on_operand[i].ends_with(reads[i])) << s.on_operand[i];
	}

	// Standard output takes the bytes in writes of its stream's buffer,
	// whatever size the C library gives it: never a write per byte, nor
	// one per line, which the data has every 256 bytes.
	size_t total = 0;
	for (size_t n : s.writes)
		total += n;
	EXPECT_EQ(total, size);
	// The tool's own stream buffer, whatever its C library: the largest
	// write of a copy of as many bytes without a newline, which fill it.
	size_t buffer = 0;
	{
		auto plain = dir.file("plain", std::string(size, 'x'));
		nbt::Fd out = nbt::open_or_die(sink, O_WRONLY | O_CREAT | O_TRUNC);
		ASSERT_EQ(traced(dir, {}, {plain}, out.get()), (Result{"", "", "exit 0"}));
		for (size_t n : shape_of(nbt::read_file(dir / "trace"), plain).writes)
			buffer = std::max(buffer, n);
	}
	// One write more, for the first line, which musl flushes before it
	// learns that standard output is no terminal.
	EXPECT_LE(s.writes.size(), (size + buffer - 1) / buffer + 1) << "stream buffer " << buffer << "\n"
								     << s.trace;
}

TEST(Usage, OpensNothing)
{
	if (auto why = no_strace(); !why.empty())
		GTEST_SKIP() << why;
	TempDir dir;
	auto a = dir.file("a", "a");
	auto b = dir.file("b", "b");
	auto r = traced(dir, {"-e", "trace=%file,%desc"}, {a, b});
	ASSERT_EQ(r, (Result{"Usage: " + nbt::tested + nbt::usage_tail, "", "exit 255"}));
	for (const auto &l : lines(nbt::read_file(dir / "trace"))) {
		if (l.rfind("execve(", 0) != 0) {
			EXPECT_EQ(l.find(dir.path()), std::string::npos) << l;
		}
	}
}

TEST(WouldBlock, NoRetry)
{
	SKIP_UNLESS_TRACED();
	TempDir dir;
	nbt::FifoWithWriter fifo(dir, "fifo");
	fifo.write("abc");
	ASSERT_EQ(traced(dir, {}, {fifo.path()}), (Result{"abc" + nbt::would_block, "", "exit 255"}));
	auto s = shape_of(nbt::read_file(dir / "trace"), fifo.path());
	ASSERT_EQ(s.on_operand.size(), 2U) << s.trace;
	const std::string asked = std::to_string(nbt::read_size) + ") = ";
	EXPECT_TRUE(s.on_operand[0].ends_with(asked + "3")) << s.on_operand[0];
	EXPECT_TRUE(s.on_operand[1].ends_with(asked + "-1 EAGAIN (Resource temporarily unavailable)"))
	    << s.on_operand[1];
	// The bytes and the notice leave together, in one write of the stream.
	EXPECT_EQ(s.writes, std::vector<size_t>{3 + nbt::would_block.size()}) << s.trace;
}

} // namespace
