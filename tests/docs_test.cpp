// The README's shell examples, taken from it and run in bash and dash. MIT licence: see LICENSE.
#include "harness.hpp"

#include <regex>

namespace {

using nbt::Child;
using nbt::TempDir;

// The shell function NAME, as the document defines it: from "NAME() {" to
// the "}" that closes it, at the start of a line.
std::string function(const std::string &doc, const std::string &name)
{
	size_t at = doc.find("\n" + name + "() {\n");
	if (at == std::string::npos)
		return "";
	size_t end = doc.find("\n}\n", at);
	return end == std::string::npos ? "" : doc.substr(at + 1, end + 2 - at);
}

// The line of the document that starts with prefix.
std::string line(const std::string &doc, const std::string &prefix)
{
	size_t at = doc.find("\n" + prefix);
	return at == std::string::npos ? "" : doc.substr(at + 1, doc.find('\n', at + 1) - at - 1);
}

// The manual's text of its examples, as a shell reads it.
std::string manual_examples()
{
	auto man = nbt::read_file(NBDUMP_SOURCE_DIR "/man/nbdump.1");
	man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
	man = std::regex_replace(man, std::regex(R"(\\\(aq)"), "'");
	return std::regex_replace(man, std::regex(R"(\\e)"), "\\");
}

const std::string readme = nbt::read_file(NBDUMP_SOURCE_DIR "/README.md");
const char *const functions[] = {"peek", "drain", "follow"};

TEST(Docs, ManualShowsTheSameExamples)
{
	auto man = manual_examples();
	for (const char *name : functions) {
		SCOPED_TRACE(name);
		auto f = function(readme, name);
		ASSERT_NE(f, "") << "the README defines no " << name;
		EXPECT_NE(man.find(f), std::string::npos)
		    << "the manual's " << name << " differs from the README's";
	}
}

// A word as the shell reads it back.
std::string quoted(const std::string &word)
{
	std::string q = "'";
	for (char c : word)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

// Runs script in shell, with the README's functions, the tool standing in
// for nbdump, and tests/examples.sh's helpers for what the examples leave
// to their reader.
nbt::Result run_example(const TempDir &dir, const std::string &shell, const std::string &script,
			const std::string &delay)
{
	std::string lib;
	for (const char *name : functions)
		lib += function(readme, name) + "\n";
	dir.file("lib.sh", lib);
	std::string tool;
	if (auto e = nbt::emulator(); !e.empty())
		for (const auto &w : nbt::words(e + " -0 nbdump"))
			tool += quoted(w) + " ";
	tool += quoted(nbt::tool);
	dir.file("run.sh", "set -u\n. ./lib.sh\n. " + quoted(NBDUMP_SOURCE_DIR "/tests/examples.sh") +
			       "\nnbdump() { " + tool + " \"$@\"; }\ndelay=" + delay +
			       "\nfifo=$PWD/fifo\nproducer > expected\n" + script + "\n");
	Child c;
	c.prog = shell;
	c.host = true;
	c.argv = {shell, "run.sh"};
	c.cwd = dir.path();
	// A locale the machine lacks would make bash warn on standard error.
	c.env = {"LC_ALL=C"};
	c.limit = std::chrono::milliseconds(60000);
	return spawn(c);
}

struct Loop {
	const char *name;
	std::string script;
};

// Runs each loop in shell, against writers faster and slower than it.
void keeps_every_byte(const char *shell, const std::vector<Loop> &loops)
{
	for (const char *delay : {"0.01", "0.08"})
		for (const auto &loop : loops) {
			SCOPED_TRACE(std::string(loop.name) + ", " + shell + ", writes every " + delay +
				     " s");
			TempDir dir;
			EXPECT_EQ(run_example(dir, shell, loop.script, delay),
				  (nbt::Result{"status 0\n", "", "exit 0"}));
			auto expected = nbt::read_file(dir / "expected");
			auto collected = nbt::read_file(dir / "collected");
			EXPECT_TRUE(collected == expected)
			    << collected.size() << " of " << expected.size() << " bytes handed on";
		}
}

std::vector<Loop> pipe_loops()
{
	const std::string pipe = line(readme, "producer | drain ");
	if (pipe.empty())
		throw std::runtime_error("the README has no line that starts with: producer | drain");
	return {{"a pipe", pipe + "\necho \"status $?\""}};
}

std::vector<Loop> fifo_loops()
{
	const std::string held = line(readme, "exec 3<\"$fifo\"; drain ");
	const std::string follow = line(readme, "follow \"$fifo\" ");
	if (held.empty() || follow.empty())
		throw std::runtime_error("the README lacks the drain or the follow line for a FIFO");
	return {
	    {"a FIFO its writer holds open",
	     "mkfifo \"$fifo\"\nproducer > \"$fifo\" &\n" + held + "\necho \"status $status\"\nwait"},
	    {"a FIFO its writers open for each write",
	     "mkfifo \"$fifo\"\nwriter &\n" + follow + "\necho \"status $?\"\nwait"},
	};
}

TEST(Docs, PipeLoopInBashAndDash)
{
	if (nbt::no_proc())
		GTEST_SKIP() << "no /proc here, and /dev/stdin points into it";
	keeps_every_byte("bash", pipe_loops());
	keeps_every_byte("dash", pipe_loops());
}

TEST(Docs, FifoLoopsInBash)
{
	keeps_every_byte("bash", fifo_loops());
}

TEST(Docs, FifoLoopsInDash)
{
	keeps_every_byte("dash", fifo_loops());
}

TEST(Docs, PeekOnEveryEnd)
{
	const std::string call = line(readme, "peek \"$fifo\" out");
	ASSERT_EQ(call, "peek \"$fifo\" out");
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
	for (const char *shell : {"bash", "dash"})
		for (const auto &row : rows) {
			SCOPED_TRACE(std::string(row.name) + ", " + shell);
			TempDir dir;
			EXPECT_EQ(
			    run_example(dir, shell, row.setup + "\n" + call + "\necho \"status $?\"", "0"),
			    (nbt::Result{"status " + row.status + "\n", row.err, "exit 0"}));
			EXPECT_TRUE(nbt::read_file(dir / "out") == row.out) << nbt::read_file(dir / "out");
		}
}

TEST(WriteFailed, PeekSaysSo)
{
	// What reached standard output is not all, and no data line passes for the error.
	for (const char *shell : {"bash", "dash"}) {
		SCOPED_TRACE(shell);
		TempDir dir;
		EXPECT_EQ(run_example(dir, shell,
				      "printf 'data\\nmore' > file\npeek file /dev/full\necho \"status $?\"",
				      "0"),
			  (nbt::Result{"status 1\n", "Write failed\n", "exit 0"}));
	}
}

} // namespace
