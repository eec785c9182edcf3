// The manual's shell examples, taken from it and run in bash and dash. MIT licence: see LICENSE.
#include "harness.hpp"

#include <regex>

namespace {

using nbt::Child;
using nbt::Result;
using nbt::TempDir;

// The manual as a shell reads its examples.
std::string manual()
{
	auto man = nbt::read_file(NBDUMP_SOURCE_DIR "/man/nbdump.1");
	man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
	man = std::regex_replace(man, std::regex(R"(\\\(aq)"), "'");
	return std::regex_replace(man, std::regex(R"(\\e)"), "\\");
}
const std::string doc = manual();

// The shell function NAME, as the manual defines it: from "NAME() {" to
// the "}" that closes it, at the start of a line.
std::string function(const std::string &name)
{
	size_t at = doc.find("\n" + name + "() {\n");
	size_t end = doc.find("\n}\n", at);
	if (at == std::string::npos || end == std::string::npos)
		throw std::runtime_error("the manual defines no " + name);
	return doc.substr(at + 1, end + 2 - at);
}

// The manual's line that starts with prefix, whole.
std::string line(const std::string &prefix)
{
	size_t at = doc.find("\n" + prefix);
	if (at == std::string::npos)
		throw std::runtime_error("the manual has no line that starts with: " + prefix);
	return doc.substr(at + 1, doc.find('\n', at + 1) - at - 1);
}

// A word as the shell reads it back.
std::string quoted(const std::string &word)
{
	std::string q = "'";
	for (char c : word)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

struct Example {
	std::string script;
	std::string delay = "0"; // between two writes of tests/examples.sh's writers
	bool as_nobody = false;
	std::chrono::milliseconds limit{30000};
};

// Runs the example in shell, in dir, with the manual's functions, the tool
// standing in for nbdump, and tests/examples.sh for what the examples leave
// to their reader.
Result run_example(const TempDir &dir, const std::string &shell, const Example &e)
{
	// All in dir, which an ordinary user can reach where the tree may not be.
	dir.file("lib.sh", function("peek") + function("drain") + function("follow"));
	dir.file("examples.sh", nbt::read_file(NBDUMP_SOURCE_DIR "/tests/examples.sh"));
	auto cmd = nbt::tool_command("nbdump");
	if (e.as_nobody)
		cmd.back() = dir.file("nbdump", nbt::read_file(nbt::tool), 0755);
	std::string tool;
	for (const auto &w : cmd)
		tool += quoted(w) + " ";
	dir.file("run.sh", "set -u\n. ./lib.sh\n. ./examples.sh\nnbdump() { " + tool + "\"$@\"; }\ndelay=" +
			       e.delay + "\nfifo=$PWD/fifo\nproducer > expected\n" + e.script + "\n");
	Child c;
	c.prog = shell;
	c.host = true;
	c.argv = {shell, "run.sh"};
	c.cwd = dir.path();
	c.as_nobody = e.as_nobody;
	// A locale the machine lacks would make bash warn on standard error.
	c.env = {"LC_ALL=C"};
	c.limit = e.limit;
	return spawn(c);
}

const char *const shells[] = {"bash", "dash"};

// Runs each loop in each shell, against writers faster and slower than it,
// and compares every byte handed to process with what was written.
void keeps_every_byte(const std::vector<std::pair<std::string, std::string>> &loops)
{
	for (const char *shell : shells)
		for (const char *delay : {"0.01", "0.08"})
			for (const auto &[name, script] : loops) {
				SCOPED_TRACE(name + ", " + shell + ", writes every " + delay + " s");
				TempDir dir;
				EXPECT_EQ(
				    run_example(dir, shell, {script + "\necho \"status $?\"\nwait", delay}),
				    (Result{"status 0\n", "", "exit 0"}));
				auto expected = nbt::read_file(dir / "expected");
				auto collected = nbt::read_file(dir / "collected");
				EXPECT_TRUE(collected == expected)
				    << collected.size() << " of " << expected.size() << " bytes handed on";
			}
}

TEST(Docs, DrainAPipe)
{
	if (nbt::no_proc())
		GTEST_SKIP() << "no /proc here, and /dev/stdin points into it";
	keeps_every_byte({{"a pipe", line("producer | drain ")}});
}

TEST(Docs, DrainAFifoItsWriterHolds)
{
	keeps_every_byte({{"a FIFO its writer holds open",
			   "mkfifo \"$fifo\"\nproducer > \"$fifo\" &\n" + line("drain \"$fifo\"")}});
}

TEST(Docs, FollowAFifoItsWritersReopen)
{
	keeps_every_byte({{"a FIFO its writers open for each write",
			   "mkfifo \"$fifo\"\nwriter &\n" + line("follow \"$fifo\" ")}});
}

TEST(Docs, DrainATerminalUntilCtrlD)
{
	nbt::Pty pty;
	if (!pty.missing().empty())
		GTEST_SKIP() << "no pseudo-terminal can be made here (" << pty.missing() << ")";
	auto call =
	    std::regex_replace(line("drain /dev/ttyS0"), std::regex("/dev/ttyS0"), quoted(pty.slave()));
	for (const char *shell : shells) {
		SCOPED_TRACE(shell);
		// ^D at the start of a line ends the file, for this reader as for any.
		pty.type("one\ntwo\n\004");
		TempDir dir;
		EXPECT_EQ(run_example(dir, shell, {call + "\necho \"status $?\""}),
			  (Result{"status 0\n", "", "exit 0"}));
		EXPECT_EQ(nbt::read_file(dir / "collected"), "one\ntwo\n");
	}
}

TEST(Docs, PeekOnEveryEnd)
{
	const std::string call = line("peek \"$fifo\" out");
	struct Row {
		const char *name;
		std::string setup; // sets fifo to the file to peek at
		std::string out;   // "" where the file out need not exist
		std::string status;
		std::string err;
	};
	const Row rows[] = {
	    {"a regular file", "fifo=file; printf abc > file", "abc", "0", ""},
	    {"a FIFO with no writer", "mkfifo \"$fifo\"", "", "0", ""},
	    {"a FIFO with data and its writer", "mkfifo \"$fifo\"; exec 4<>\"$fifo\"; printf partial >&4",
	     "partial", "2", ""},
	    {"a FIFO whose data ends like the notice",
	     "mkfifo \"$fifo\"; exec 4<>\"$fifo\"; printf 'block\\n' >&4", "block\n", "2", ""},
	    {"a missing file", "fifo=missing", "Open failed\n", "1", "Open failed\n"},
	    {"a directory", "fifo=.", "Another read error\n", "1", "Another read error\n"},
	};
	for (const char *shell : shells)
		for (const auto &row : rows) {
			SCOPED_TRACE(std::string(row.name) + ", " + shell);
			TempDir dir;
			EXPECT_EQ(run_example(dir, shell, {row.setup + "\n" + call + "\necho \"status $?\""}),
				  (Result{"status " + row.status + "\n", row.err, "exit 0"}));
			EXPECT_TRUE(nbt::read_file(dir / "out") == row.out) << nbt::read_file(dir / "out");
		}
}

TEST(Docs, FunctionsRefuseWhatTheyCannotDo)
{
	// Each returns 1 with a message, creates nothing, and the script goes on.
	struct Row {
		const char *name;
		std::string setup;
		std::string call;
		bool as_nobody;
	};
	const std::string drain_fifo = line("drain \"$fifo\"");
	const Row rows[] = {
	    {"drain, a missing file", ":", "drain missing", false},
	    {"drain, a directory", ":", "drain .", false},
	    {"drain's FIFO line, a missing FIFO", ":", drain_fifo, false},
	    {"follow, a missing file", ":", "follow missing done", false},
	    {"follow, a directory", ":", "follow . done", false},
	    {"follow, a regular file", "printf data > file", "follow file done", false},
	    {"follow, a FIFO it may read but not write", "mkfifo -m 0444 \"$fifo\"", "follow \"$fifo\" done",
	     true},
	};
	for (const char *shell : shells)
		for (const auto &row : rows) {
			SCOPED_TRACE(std::string(row.name) + ", " + shell);
			TempDir dir;
			if (auto why = nbt::no_ordinary_user(dir); row.as_nobody && !why.empty()) {
				std::cout << "not tried: " << row.name << ": " << why << "\n";
				continue;
			}
			chmod(dir.path().c_str(), 0777);
			dir.file("collected", "", 0666);
			dir.file("expected", "", 0666);
			auto r =
			    run_example(dir, shell,
					{row.setup + "\nbefore=$(ls -a)\n" + row.call +
					     "\necho \"status $?\"\n[ \"$(ls -a)\" = \"$before\" ] || ls -a",
					 "0", row.as_nobody});
			// The script went on, and the function created nothing.
			EXPECT_EQ(r.out + r.end, "status 1\nexit 0");
			EXPECT_NE(r.err, "") << "no message";
		}
}

TEST(WriteFailed, PeekSaysSo)
{
	// What reached standard output is not all, and no data line passes for the error.
	for (const char *shell : shells) {
		SCOPED_TRACE(shell);
		TempDir dir;
		// A peek that missed the failure would read /dev/full's zeros for ever.
		Example e{"printf 'data\\nmore' > file\npeek file /dev/full\necho \"status $?\""};
		e.limit = std::chrono::milliseconds(5000);
		EXPECT_EQ(run_example(dir, shell, e), (Result{"status 1\n", "Write failed\n", "exit 0"}));
	}
}

} // namespace
