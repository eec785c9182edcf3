// The manual: how it renders, and its shell examples, taken from it and run in each shell.
// MIT licence: see LICENSE.
#include "harness.hpp"

#include <dirent.h>

#include <regex>

namespace {

using nbt::Result;
using nbt::TempDir;

const std::string manual_path = NBDUMP_SOURCE_DIR "/man/nbdump.1";

// The manual as a shell reads its examples, under the rules the manual
// states for its editor at its EXAMPLES: between .EX and .EE, only the
// escapes below, each undone here. An example with any other fails every
// test that reads the manual, naming it, rather than running as something
// the manual does not show.
const std::string &doc()
{
	static const std::string text = [] {
		auto man = nbt::read_file(manual_path);
		const std::regex known(R"(\\(-|e|\(aq|\(dq|f[BIRP]))");
		for (size_t at = man.find("\n.EX\n"); at != std::string::npos;
		     at = man.find("\n.EX\n", at + 1)) {
			auto rest = std::regex_replace(man.substr(at + 5, man.find("\n.EE\n", at) - at - 5),
						       known, "");
			if (auto bad = rest.find('\\'); bad != std::string::npos)
				throw std::runtime_error(
				    "the tests cannot read this escape in an example of the manual: " +
				    rest.substr(bad, 8));
		}
		man = std::regex_replace(man, std::regex(R"(\\f[BIRP])"), "");
		man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
		man = std::regex_replace(man, std::regex(R"(\\\(aq)"), "'");
		man = std::regex_replace(man, std::regex(R"(\\\(dq)"), "\"");
		return std::regex_replace(man, std::regex(R"(\\e)"), "\\");
	}();
	return text;
}

// The shell function NAME, as the manual defines it: from "NAME() {" or
// "NAME() (" to the line that closes it.
std::string function(const std::string &name)
{
	for (const char *ends : {"{}", "()"}) {
		size_t at = doc().find("\n" + name + "() " + ends[0] + "\n");
		size_t end = doc().find(std::string("\n") + ends[1] + "\n", at);
		if (at != std::string::npos && end != std::string::npos)
			return doc().substr(at + 1, end + 2 - at);
	}
	throw std::runtime_error("the manual defines no " + name);
}

// The manual's line that starts with prefix, whole.
std::string line(const std::string &prefix)
{
	size_t at = doc().find("\n" + prefix);
	if (at == std::string::npos)
		throw std::runtime_error("the manual has no line that starts with: " + prefix);
	return doc().substr(at + 1, doc().find('\n', at + 1) - at - 1);
}

// A word as the shell reads it back.
std::string shell_word(const std::string &word)
{
	std::string q = "'";
	for (char c : word)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

// The names in a directory, but . and ..
std::string listing(const std::string &path)
{
	std::string names;
	DIR *d = opendir(path.c_str());
	if (d == nullptr)
		nbt::die(path.c_str());
	while (const dirent *e = readdir(d))
		if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
			names += std::string(e->d_name) + " ";
	closedir(d);
	return names;
}

struct Example {
	std::string script{};
	std::string delay = "0"; // between two writes of tests/examples.sh's writers
	bool as_nobody = false;
	std::chrono::milliseconds limit{30000};
};

// Runs the example in shell, in dir, after env.sh: the manual's functions,
// tests/examples.sh for what the examples leave to their reader, and the
// tool standing in for nbdump. $shell names the shell; the functions'
// scratch files go to dir/tmp, which must be empty again at the end.
Result run_example(const TempDir &dir, const std::string &shell, const Example &e)
{
	// All in dir, which an ordinary user can reach where the tree may not be.
	const std::string exe =
	    e.as_nobody ? dir.file("nbdump", nbt::read_file(nbt::tested), 0755) : nbt::tested;
	// The shell cannot set argv[0]: the program's path stands in its place.
	auto cmd = nbt::tool_command({"nbdump"}, exe);
	std::string tool = shell_word(cmd.prog) + " ";
	for (size_t i = 1; i < cmd.argv.size(); i++)
		tool += shell_word(cmd.argv[i]) + " ";
	dir.file("env.sh", function("peek") + function("scratch") + function("drain") + function("follow") +
			       nbt::read_file(NBDUMP_SOURCE_DIR "/tests/examples.sh") + "nbdump() { " + tool +
			       "\"$@\"; }\ndelay=" + e.delay + "\nfifo=$PWD/fifo\n");
	dir.file("run.sh",
		 "set -u\nshell=" + shell + "\n. ./env.sh\nproducer > expected\n" + e.script + "\n");
	mkdir((dir / "tmp").c_str(), 0777);
	chmod((dir / "tmp").c_str(), 0777);
	// A locale the machine lacks would make bash warn on standard error.
	auto r = nbt::spawn(shell, {shell, "run.sh"},
			    {.cwd = dir.path(),
			     .as_nobody = e.as_nobody,
			     .env = {"LC_ALL=C", "TMPDIR=" + dir / "tmp"},
			     .limit = e.limit * cmd.slowdown});
	if (auto left = listing(dir / "tmp"); !left.empty())
		r.err += "left in TMPDIR: " + left;
	return r;
}

// Runs each loop, plain and under set -e, against writers faster and
// slower than it, and compares every byte handed to process with what was
// written.
void keeps_every_byte(const std::string &shell, const std::vector<std::pair<std::string, std::string>> &loops)
{
	for (const char *errexit : {"", "set -e\n"})
		for (const char *delay : {"0.01", "0.08"})
			for (const auto &[name, script] : loops) {
				SCOPED_TRACE(name + (*errexit != '\0' ? ", set -e" : "") + ", writes every " +
					     delay + " s");
				TempDir dir;
				EXPECT_EQ(
				    run_example(dir, shell,
						{.script = errexit + script + "\necho \"status $?\"\nwait",
						 .delay = delay}),
				    (Result{"status 0\n", "", "exit 0"}));
				auto expected = nbt::read_file(dir / "expected");
				auto collected = nbt::read_file(dir / "collected");
				EXPECT_TRUE(collected == expected)
				    << collected.size() << " of " << expected.size() << " bytes handed on";
			}
}

TEST_P(Docs, DrainAPipe)
{
	if (auto why = nbt::no_dev_stdin(); !why.empty())
		GTEST_SKIP() << why;
	keeps_every_byte(GetParam(), {{"a pipe", line("producer | drain ")}});
}

TEST_P(Docs, DrainAFifoItsWriterHolds)
{
	keeps_every_byte(GetParam(),
			 {{"a FIFO its writer holds open",
			   "mkfifo \"$fifo\"\nproducer > \"$fifo\" &\n" + line("drain \"$fifo\"")}});
}

TEST_P(Docs, FollowAFifoItsWritersReopen)
{
	keeps_every_byte(GetParam(), {{"a FIFO its writers open for each write",
				       "mkfifo \"$fifo\"\nwriter &\n" + line("follow \"$fifo\" ")}});
}

TEST_P(Docs, DrainATerminalUntilCtrlD)
{
	nbt::Pty pty;
	if (!pty.missing().empty())
		GTEST_SKIP() << pty.missing();
	auto call =
	    std::regex_replace(line("drain /dev/ttyS0"), std::regex("/dev/ttyS0"), shell_word(pty.slave()));
	// ^D at the start of a line ends the file, for this reader as for any.
	pty.type("one\ntwo\n\004");
	TempDir dir;
	EXPECT_EQ(run_example(dir, GetParam(), {call + "\necho \"status $?\""}),
		  (Result{"status 0\n", "", "exit 0"}));
	EXPECT_EQ(nbt::read_file(dir / "collected"), "one\ntwo\n");
}

TEST_P(Docs, PeekOnEveryEnd)
{
	const std::string call = line("peek \"$fifo\" out");
	struct Row {
		const char *name;
		std::string setup; // sets fifo to the file to peek at
		std::string out;   // what the file out holds after; "" where it need not exist
		std::string status;
		std::string err;
		std::string out_name = "out";
	};
	const Row rows[] = {
	    {"a regular file", "fifo=file; printf abc > file", "abc", "0", ""},
	    {"a FIFO with no writer", "mkfifo \"$fifo\"", "", "0", ""},
	    {"a FIFO with data and its writer", "mkfifo \"$fifo\"; exec 4<>\"$fifo\"; printf partial >&4",
	     "partial", "2", ""},
	    {"a FIFO whose data ends like the notice",
	     "mkfifo \"$fifo\"; exec 4<>\"$fifo\"; printf 'block\\n' >&4", "block\n", "2", ""},
	    {"an OUT that starts with -", "mkfifo \"$fifo\"; exec 4<>\"$fifo\"; printf partial >&4",
	     "partial", "2", "", "-n"},
	    {"a missing file", "fifo=missing", "Open failed\n", "1", "Open failed\n"},
	    {"a directory", "fifo=.", "Another read error\n", "1", "Another read error\n"},
	};
	for (const char *errexit : {"", "set -e\n"})
		for (const auto &row : rows) {
			SCOPED_TRACE(std::string(row.name) + (*errexit != '\0' ? ", set -e" : ""));
			TempDir dir;
			// Under set -e, the status as the manual says a caller tests it.
			auto script = errexit + row.setup + "\nstatus=0\n" +
				      std::regex_replace(call, std::regex(" out$"), " " + row.out_name) +
				      " || status=$?\necho \"status $status\"";
			EXPECT_EQ(run_example(dir, GetParam(), {script}),
				  (Result{"status " + row.status + "\n", row.err, "exit 0"}));
			EXPECT_TRUE(nbt::read_file(dir / row.out_name) == row.out)
			    << nbt::read_file(dir / row.out_name);
		}
}

struct Refusal {
	const char *name;
	std::string setup;
	std::string call;
	std::string err; // what it says on standard error, as a regular expression
	bool as_nobody = false;
};

// The call returns 1 with its message, creates nothing, and the script goes on.
void refuses(const std::string &shell, const Refusal &row)
{
	TempDir dir;
	chmod(dir.path().c_str(), 0777);
	dir.file("collected", "", 0666);
	dir.file("expected", "", 0666);
	auto r = run_example(dir, shell,
			     {.script = row.setup + "\nbefore=$(ls -a)\n" + row.call +
					"\necho \"status $?\"\n[ \"$(ls -a)\" = \"$before\" ] || ls -a",
			      .as_nobody = row.as_nobody});
	EXPECT_EQ(r.out + r.end, "status 1\nexit 0");
	EXPECT_TRUE(std::regex_match(r.err, std::regex(row.err))) << r.err;
}

TEST_P(Docs, FunctionsRefuseWhatTheyCannotDo)
{
	const Refusal rows[] = {
	    {"drain, a missing file", ":", "drain missing", "Open failed\n"},
	    {"drain, a directory", ":", "drain .", "Another read error\n"},
	    {"drain's FIFO line, a missing FIFO", ":", line("drain \"$fifo\""), "Open failed\n"},
	    {"follow, a missing file", ":", "follow missing done", "follow: missing: not a FIFO\n"},
	    {"follow, a directory", ":", "follow . done", "follow: \\.: not a FIFO\n"},
	    {"follow, a regular file", "printf data > file", "follow file done",
	     "follow: file: not a FIFO\n"},
	    {"peek, OUT left out", "printf data > file", "peek file", "usage: peek FILE OUT\n"},
	    {"drain, FILE left out", ":", "drain", "usage: drain FILE\n"},
	    {"drain, two operands", ":", "drain a b", "usage: drain FILE\n"},
	    {"follow, DONE left out", "mkfifo \"$fifo\"", "follow \"$fifo\"", "usage: follow FIFO DONE\n"},
	    // Its writers would wait for ever once it returned at once.
	    {"follow, a DONE file left from an earlier run", "mkfifo \"$fifo\"; : > done",
	     "follow \"$fifo\" done", "follow: done exists already; remove it\n"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		refuses(GetParam(), row);
	}
}

TEST_P(Docs, FollowRefusesAFifoItMayNotWrite)
{
	TempDir dir;
	if (auto why = nbt::no_ordinary_user(dir); !why.empty())
		GTEST_SKIP() << why;
	// Each shell words the failed open its own way.
	refuses(GetParam(), {"a FIFO it may read but not write", "mkfifo \"$fifo\" && chmod 0444 \"$fifo\"",
			     "follow \"$fifo\" done", ".*/fifo: Permission denied\n", true});
}

TEST_P(Docs, FunctionsLeaveTheCallersStateAlone)
{
	// Every name and descriptor that the functions use inside, set by the
	// caller: each stays as it was, and the script goes on under set -e.
	const std::string state = "status=s ret=r chunk=c err=e last=l self=p sig=g caller=a st=t";
	const std::string show =
	    "echo \"$status $ret $chunk $err $last $self $sig $caller $st\"; echo kept >&9; trap";
	const std::pair<const char *, std::string> rows[] = {
	    {"peek", "printf abc > file\npeek file out"},
	    {"drain", "mkfifo \"$fifo\"\nproducer > \"$fifo\" &\n" + line("drain \"$fifo\"")},
	    {"follow", "mkfifo \"$fifo\"\nwriter &\n" + line("follow \"$fifo\" ")},
	};
	for (const auto &[name, call] : rows) {
		SCOPED_TRACE(name);
		TempDir dir;
		const std::string setup = "set -e\n" + state + "\nexec 9>log\ntrap 'echo bye' EXIT\n";
		auto script = setup;
		script.append(call).append("\n").append(show);
		auto r = run_example(dir, GetParam(), {.script = script, .delay = "0.01"});
		EXPECT_EQ(r, (Result{"s r c e l p g a t\ntrap -- 'echo bye' EXIT\nbye\n", "", "exit 0"}));
		EXPECT_EQ(nbt::read_file(dir / "log"), "kept\n");
	}
}

TEST_P(Docs, LoopsEndedBySignalsLeaveNothing)
{
	// timeout ends the loop's whole process group, as ^C or a service
	// manager would; the shell says 124 when it did.
	const std::pair<const char *, std::string> rows[] = {
	    {"drain, a writer that never leaves", "(exec 8>\"$fifo\"; command sleep 30) & drain \"$fifo\""},
	    {"follow, writers that never say they are done",
	     "(exec 8>\"$fifo\"; while :; do message x >&8; command sleep 0.01; done) & follow \"$fifo\" "
	     "done"},
	};
	for (const auto &[name, call] : rows) {
		SCOPED_TRACE(name);
		TempDir dir;
		// The shell's own word of what ended it on standard error is not the loop's.
		auto script = "mkfifo \"$fifo\"\ntimeout 1 \"$shell\" -c '. ./env.sh; " + call +
			      "' 2>/dev/null || echo \"status $?\"";
		EXPECT_EQ(run_example(dir, GetParam(), {script}), (Result{"status 124\n", "", "exit 0"}));
	}
}

TEST_P(Docs, ASignalWhileTheScratchFileIsMadeLeavesNothing)
{
	// A mktemp that, once it has made the file, sends SIGTERM to the loop
	// that runs it: the loop must already hold the trap that removes it.
	const std::string writer = "(exec 8>\"$fifo\"; command sleep 30) >/dev/null 2>&1 &\n";
	const std::pair<const char *, std::string> rows[] = {
	    {"drain", "drain \"$fifo\""},
	    {"follow", "follow \"$fifo\" done"},
	};
	for (const auto &[name, call] : rows) {
		SCOPED_TRACE(name);
		TempDir dir;
		mkdir((dir / "bin").c_str(), 0755);
		dir.file("bin/mktemp",
			 "#!/bin/sh\nf=$(\"$MKTEMP\" \"$@\") || exit\necho \"$f\"\nkill -TERM \"$PPID\"\n",
			 0755);
		// The shell's own word of what ended the loop is not the loop's.
		std::string script = "mkfifo \"$fifo\"\n" + writer;
		script.append("MKTEMP=$(command -v mktemp) PATH=$PWD/bin:$PATH; export MKTEMP\n");
		script.append("\"$shell\" -c '. ./env.sh; ").append(call).append("' 2>/dev/null\n");
		script.append("echo \"status $?\"\nkill $!");
		EXPECT_EQ(run_example(dir, GetParam(), {script}), (Result{"status 143\n", "", "exit 0"}));
	}
}

TEST_P(Docs, LoopsEndWhenTheirReaderLeaves)
{
	// process, as the manual's example shows a chunk, dies of SIGPIPE once
	// head has its lines; the loop ends with it, though its writer goes on.
	const std::string show = line("process() { cat \"$1\"; }");
	struct Row {
		const char *name;
		std::string call;
		std::string out; // what head shows, and the loop's status
	};
	const Row rows[] = {
	    {"drain",
	     "(seq 1 100000; command sleep 30) > \"$fifo\" 2>/dev/null &\n"
	     "{ drain \"$fifo\"; echo $? > status; } | head -n 3",
	     "1\n2\n3\n141\n"},
	    {"follow",
	     "(while :; do message x > \"$fifo\"; command sleep 0.01; done) >/dev/null 2>&1 &\n"
	     "{ follow \"$fifo\" done; echo $? > status; } | head -n 3",
	     "message x \001\377\nmessage x \001\377\nmessage x \001\377\n141\n"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		TempDir dir;
		std::string script = "mkfifo \"$fifo\"\n";
		script.append(show).append("\n").append(row.call).append("\ncat status");
		EXPECT_EQ(run_example(dir, GetParam(), {.script = script, .limit = std::chrono::seconds(10)}),
			  (Result{row.out, "", "exit 0"}));
	}
}

TEST_P(Docs, LoopsEndWithTheirCaller)
{
	// kill $! ends the job's shell, not the function's subshell below it:
	// that must see its caller gone at its next round, and leave nothing.
	const std::string writer = "(exec 8>\"$fifo\"; command sleep 30) >/dev/null 2>&1 &\n";
	struct Row {
		const char *name;
		std::string call; // sets job to the caller to kill
		std::string sig;
		std::string status; // the caller's, as wait gives it
	};
	const Row rows[] = {
	    {"drain in the background", writer + "drain \"$fifo\" & job=$!", "TERM", "143"},
	    {"follow in the background", "follow \"$fifo\" done & job=$!", "HUP", "129"},
	    {"a script that runs drain", writer + "\"$shell\" -c '. ./env.sh; drain \"$fifo\"' & job=$!",
	     "TERM", "143"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		TempDir dir;
		// The kill waits until the loop holds its scratch file; then, once
		// the loop had a round to see its caller gone, it must be gone too.
		auto script = "mkfifo \"$fifo\"\nsig=" + row.sig + "\n" + row.call +
			      "\nuntil [ -n \"$(ls tmp)\" ]; do command sleep 0.01; done\n"
			      "{ kill -$sig $job; wait $job; } 2>/dev/null; echo \"status $?\"\n"
			      "i=0; while [ -n \"$(ls tmp)\" ] && [ $i -lt 50 ]; do command sleep 0.02; "
			      "i=$((i+1)); done";
		EXPECT_EQ(run_example(dir, GetParam(), {.script = script, .limit = std::chrono::seconds(10)}),
			  (Result{"status " + row.status + "\n", "", "exit 0"}));
	}
}

TEST_P(Docs, LoopsBoundedByAFileSizeLimit)
{
	// The manual's bound, as written: a source that never runs dry, and a
	// writer faster than the tool, each end within it, and leave no chunk.
	auto bound = line("$ (ulimit -f 4096; drain /dev/zero)").substr(2);
	const std::pair<const char *, std::string> rows[] = {
	    {"/dev/zero", bound + "\nwc -c < sample"},
	    {"yes into a FIFO", "mkfifo \"$fifo\"\nyes > \"$fifo\" 2>/dev/null &\n" +
				    std::regex_replace(bound, std::regex("/dev/zero"), "\"$fifo\"") +
				    "\nwc -c < sample\nwait"},
	};
	for (const auto &[name, call] : rows) {
		SCOPED_TRACE(name);
		TempDir dir;
		auto r = run_example(dir, GetParam(),
				     {.script = line("process() { cat \"$1\"; }") + "\n" + call,
				      .limit = std::chrono::seconds(20)});
		EXPECT_EQ(r, (Result{"1048576\n", "", "exit 0"}));
	}
}

TEST_P(Docs, PeekTellsASignalFromData)
{
	// A file-size limit ends nbdump by SIGXFSZ: OUT holds as much as the
	// limit lets through, which peek must not pass for the whole; the
	// limit's unit is the shell's, so the shell itself measures it.
	TempDir dir;
	auto r =
	    run_example(dir, GetParam(),
			{"head -c 100000 /dev/zero > big\n\"$shell\" -c 'ulimit -f 8; head -c 100000 "
			 "/dev/zero > limit; :' 2>/dev/null\n"
			 "(ulimit -f 8; peek big out) && status=0 || status=$?\necho \"status $status\"\n"
			 "cmp -s out limit && echo \"cut at the limit\""});
	EXPECT_EQ(r, (Result{"status 153\ncut at the limit\n", "", "exit 0"}));
}

TEST_P(WriteFailed, PeekSaysSo)
{
	// What reached standard output is not all, and no data line passes for the error.
	TempDir dir;
	// A peek that missed the failure would read /dev/full's zeros for ever.
	EXPECT_EQ(
	    run_example(dir, GetParam(),
			{.script = "printf 'data\\nmore' > file\npeek file /dev/full\necho \"status $?\"",
			 .limit = std::chrono::seconds(5)}),
	    (Result{"status 1\n", "Write failed\n", "exit 0"}));
}

// No prefix, so that one filter (^Docs\.) runs every shell's test. cppcheck
// 2.10 cannot read an instantiation without one, and would skip the file.
#ifndef __CPPCHECK__
auto shell_name = [](const ::testing::TestParamInfo<std::string> &info) { return info.param; };
INSTANTIATE_TEST_SUITE_P(, Docs, ::testing::ValuesIn(nbt::shells), shell_name);
INSTANTIATE_TEST_SUITE_P(, WriteFailed, ::testing::ValuesIn(nbt::shells), shell_name);
#endif

TEST(Manual, RendersWithoutWarnings)
{
	SKIP_UNLESS_INSTALLED("groff");
	// groff exits 0 on bad macros; its warnings on standard error are the verdict.
	EXPECT_EQ(nbt::run({"groff", "-ww", "-z", "-man", "-Tutf8", manual_path}),
		  (Result{"", "", "exit 0"}));
	auto page = nbt::run({"groff", "-man", "-Tutf8", "-P-cbou", "-rLL=400n", "-rHY=0", manual_path});
	for (const char *text : {"Normally I'd block, but you told me not to", "Open would block",
				 "Open failed", "Another read error", "Usage: name <filename>",
				 "Reads the content of a file, but doesn't wait for input", "Write failed"})
		EXPECT_NE(page.out.find(text), std::string::npos) << "the manual does not give: " << text;
}

TEST(Manual, SaysTheVersionAsEverythingElse)
{
	// CMakeLists.txt holds the version; the manual's footer, NEWS and the
	// package's changelog say the same. The release tarball has no debian/.
	EXPECT_NE(nbt::read_file(manual_path).find("\n.TH NBDUMP 1 "), std::string::npos);
	EXPECT_NE(nbt::read_file(manual_path).find(" \"nbdump " NBDUMP_VERSION "\" "), std::string::npos);
	EXPECT_EQ(nbt::read_file(NBDUMP_SOURCE_DIR "/NEWS").rfind("nbdump " NBDUMP_VERSION " (", 0), 0U);
	const std::string changelog = NBDUMP_SOURCE_DIR "/debian/changelog";
	if (access(changelog.c_str(), F_OK) == 0) {
		EXPECT_EQ(nbt::read_file(changelog).rfind("nbdump (" NBDUMP_VERSION "-", 0), 0U);
	}
}

TEST(Manual, FitsEightyColumns)
{
	SKIP_UNLESS_INSTALLED("groff");
	// As man shows it on an 80-column terminal, where whatis shows its NAME
	// line whole; the examples are not refilled.
	auto page = nbt::run({"groff", "-man", "-Tutf8", "-P-cbou", "-rLL=80n", manual_path});
	ASSERT_EQ(page.end, "exit 0") << page.err;
	std::istringstream in(page.out);
	for (std::string l; std::getline(in, l);) {
		// Characters, not bytes: a UTF-8 character has one byte that is not 10xxxxxx.
		size_t width = 0;
		for (char c : l)
			if ((static_cast<unsigned char>(c) & 0xc0U) != 0x80U)
				width++;
		EXPECT_LE(width, 80U) << l;
	}
	auto name = line("nbdump - ");
	EXPECT_LE(std::string("nbdump (1)           ").size() + name.size() - std::string("nbdump ").size(),
		  80U)
	    << name;
}

} // namespace
