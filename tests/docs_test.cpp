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
		const std::regex known(R"(\\(-|e|&|\(aq|\(dq|f[BIRP]))");
		for (size_t at = man.find("\n.EX\n"); at != std::string::npos;
		     at = man.find("\n.EX\n", at + 1)) {
			auto rest = std::regex_replace(man.substr(at + 5, man.find("\n.EE\n", at) - at - 5),
						       known, "");
			if (auto bad = rest.find('\\'); bad != std::string::npos)
				throw std::runtime_error(
				    "the tests cannot read this escape in an example of the manual: " +
				    rest.substr(bad, 8));
		}
		man = std::regex_replace(man, std::regex(R"(\\f[BIRP]|\\&)"), "");
		man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
		man = std::regex_replace(man, std::regex(R"(\\\(aq)"), "'");
		man = std::regex_replace(man, std::regex(R"(\\\(dq)"), "\"");
		return std::regex_replace(man, std::regex(R"(\\e)"), "\\");
	}();
	return text;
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

// The manual's line that loads the loops, loading the file at path.
std::string load_line(const std::string &path)
{
	return std::regex_replace(line(". /usr/share/nbdump/loops.sh"),
				  std::regex(R"(/usr/share/nbdump/loops\.sh)"), shell_word(path));
}

// Runs the example in shell, in dir, after env.sh: the manual's line that
// loads the loops, loading the file under test (this tree's, or the
// installed one the suite was pointed at); tests/examples.sh for what the
// examples leave to their reader; the tool standing in for nbdump; and a
// pause between rounds shorter than the slowest writer's, longer than the
// fastest's. $shell names the shell; the loops' scratch files go to
// dir/tmp, which must be empty again at the end.
Result run_example(const TempDir &dir, const std::string &shell, const Example &e)
{
	// All in dir, which an ordinary user can reach where the tree may not be.
	const std::string exe =
	    e.as_nobody ? dir.file("nbdump", nbt::read_file(nbt::tested), 0755) : nbt::tested;
	const std::string loops =
	    e.as_nobody ? dir.file("loops.sh", nbt::read_file(NBDUMP_LOOPS)) : NBDUMP_LOOPS;
	// The shell cannot set argv[0]: the program's path stands in its place.
	auto cmd = nbt::tool_command({"nbdump"}, exe);
	std::string tool = shell_word(cmd.prog) + " ";
	for (size_t i = 1; i < cmd.argv.size(); i++)
		tool += shell_word(cmd.argv[i]) + " ";
	dir.file("env.sh", load_line(loops) + "\n" + nbt::read_file(NBDUMP_SOURCE_DIR "/tests/examples.sh") +
			       "nbdump() { " + tool + "\"$@\"; }\nNBDUMP_INTERVAL=0.05" +
			       "\ndelay=" + e.delay + "\nfifo=$PWD/fifo\n");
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

TEST_P(Docs, DrainATerminal)
{
	// ^D at the start of a line ends the file, for this reader as for
	// any; a line that hangs up ends the loop as the manual says.
	struct Row {
		const char *name;
		bool hang_up;
		Result want;
		std::string collected;
	};
	const Row rows[] = {
	    {"lines, then ^D", false, {"status 0\n", "", "exit 0"}, "one\ntwo\n"},
	    {"a line that hangs up", true, {"status 1\n", "Open failed\n", "exit 0"}, ""},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		nbt::Pty pty;
		if (!pty.missing().empty())
			GTEST_SKIP() << pty.missing();
		auto call = std::regex_replace(line("drain /dev/ttyS0"), std::regex("/dev/ttyS0"),
					       shell_word(pty.slave()));
		if (row.hang_up)
			pty.hang_up();
		else
			pty.type("one\ntwo\n\004");
		TempDir dir;
		dir.file("collected", "");
		EXPECT_EQ(run_example(dir, GetParam(), {call + "\necho \"status $?\""}), row.want);
		EXPECT_EQ(nbt::read_file(dir / "collected"), row.collected);
	}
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

TEST_P(Docs, PeekRefusesStandardOutput)
{
	// A pipe could not be cut back to the data, and standard output's own
	// file would be cut under the caller's offset: each is refused, before
	// anything is read.
	if (auto why = nbt::no_dev_stdin(); !why.empty())
		GTEST_SKIP() << why;
	const std::string data = "mkfifo \"$fifo\"; exec 4<>\"$fifo\"; printf partial >&4\n";
	// The FIFO holds what peek did not take.
	const std::string left = "; nbdump \"$fifo\" || :";
	struct Row {
		const char *name;
		std::string call;
		Result want;
	};
	const Row rows[] = {
	    {"a file",
	     "{ echo before; peek \"$fifo\" /dev/stdout; echo \"status $?\"; } > o; cat o" + left,
	     {"before\nstatus 1\npartial" + nbt::would_block,
	      "peek: /dev/stdout: standard output's or error's own file; name a file of its own\n",
	      "exit 0"}},
	    {"the same file by its name",
	     "{ peek \"$fifo\" o; echo \"status $?\"; } > o; cat o" + left,
	     {"status 1\npartial" + nbt::would_block,
	      "peek: o: standard output's or error's own file; name a file of its own\n", "exit 0"}},
	    {"a pipe",
	     "{ peek \"$fifo\" /dev/stdout; echo \"status $?\" >&2; } | cat" + left,
	     {"partial" + nbt::would_block, "peek: /dev/stdout: not a regular file\nstatus 1\n", "exit 0"}},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		TempDir dir;
		EXPECT_EQ(run_example(dir, GetParam(), {data + row.call}), row.want);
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
	    {"peek, a FIFO as OUT", "printf data > file; mkfifo out", "peek file out",
	     "peek: out: not a regular file\n"},
	    {"peek, a directory as OUT", "printf data > file; mkdir out", "peek file out",
	     "peek: out: not a regular file\n"},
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
	if (auto why = nbt::no_exec(dir); !why.empty())
		GTEST_SKIP() << why;
	// Each shell words the failed open its own way.
	refuses(GetParam(), {"a FIFO it may read but not write", "mkfifo \"$fifo\" && chmod 0444 \"$fifo\"",
			     "follow \"$fifo\" done", ".*/fifo: Permission denied\n", true});
}

TEST_P(Docs, LoadingTakesNoneOfTheCallersNames)
{
	// Loading the file, in a shell that has not loaded it yet, sets no
	// variable; of the functions a user calls it defines only the three
	// the manual documents, which bash alone can list.
	const bool bash = GetParam() == "bash";
	const std::string load = load_line(NBDUMP_LOOPS);
	// bash's own: the last word, and the arguments of what it sources.
	const std::string vars =
	    std::string(bash ? "set -o posix; " : "") + "set | grep -Ev '^(_|BASH_ARGC|BASH_ARGV)='";
	std::string script =
	    "\"$shell\" -c " + shell_word(vars + " > before; " + load + "; " + vars +
					  " > after; cmp before after && echo same variables" +
					  (bash ? "; declare -F | sed 's/.* //' | grep -v '^_nbdump_' | "
						  "paste -sd ' '"
						: ""));
	TempDir dir;
	EXPECT_EQ(run_example(dir, GetParam(), {script}),
		  (Result{bash ? "same variables\ndrain follow peek\n" : "same variables\n", "", "exit 0"}));
}

TEST_P(Docs, FunctionsLeaveTheCallersStateAlone)
{
	// Names a caller may well use, set by the caller, and a descriptor the
	// loops use inside: each stays as it was, and the script goes on under
	// set -e. process runs in the loop's subshell; what it sets stays there.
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
	// manager would; the shell says 124 when it did. The writers stand
	// outside that group, in the run's own session, which ends with the
	// run: a kill of them here would race their death by SIGPIPE once the
	// loop has gone, and say so.
	const std::pair<const char *, std::string> rows[] = {
	    {"drain, a writer that never leaves", "drain \"$fifo\""},
	    {"follow, writers that never say they are done", "follow \"$fifo\" done"},
	};
	for (const auto &[name, call] : rows) {
		SCOPED_TRACE(name);
		TempDir dir;
		// The shell's own word of what ended it on standard error is not the loop's.
		auto script =
		    "mkfifo \"$fifo\"\n(exec 8>\"$fifo\"; while :; do message x >&8; sleep 0.01; done) "
		    ">/dev/null 2>&1 &\ntimeout 1 \"$shell\" -c '. ./env.sh; " +
		    call + "' 2>/dev/null || echo \"status $?\"";
		EXPECT_EQ(run_example(dir, GetParam(), {script}), (Result{"status 124\n", "", "exit 0"}));
	}
}

TEST_P(Docs, ASignalAtAnyInstantLeavesNothing)
{
	// SIGTERM at instants half a millisecond apart, then a millisecond,
	// from the loop's start, as
	// its scratch file is named and made, through its first rounds: the
	// loop dies of it each time, and leaves no file.
	const std::pair<const char *, std::string> rows[] = {
	    {"drain", "drain \"$fifo\""},
	    {"follow", "follow \"$fifo\" done"},
	};
	for (const auto &[name, call] : rows) {
		SCOPED_TRACE(name);
		TempDir dir;
		std::string script = "mkfifo \"$fifo\"\n(exec 8>\"$fifo\"; sleep 30) >/dev/null 2>&1 &\n";
		// timeout returns once the shell it started has gone, and the loop
		// below it may still be removing its file: cat ends once the loop,
		// which holds its standard output, has gone too.
		script.append("for s in $(seq 0.0005 0.0005 0.01) $(seq 0.011 0.001 0.06); do\n");
		script.append("  { timeout -s TERM $s \"$shell\" -c '. ./env.sh; ")
		    .append(call)
		    .append("' 2>/dev/null; echo $? > status; } | cat\n");
		script.append("  [ \"$(cat status)\" = 124 ] || echo \"at $s s: status $(cat status)\"\n");
		script.append(
		    "  [ -z \"$(ls tmp)\" ] || { echo \"at $s s: $(ls tmp) left\"; rm -f tmp/*; }\n");
		script.append("done");
		EXPECT_EQ(run_example(dir, GetParam(), {.script = script, .limit = std::chrono::seconds(60)}),
			  (Result{"", "", "exit 0"}));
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
	     "(seq 1 100000; sleep 30) > \"$fifo\" 2>/dev/null &\n"
	     "{ drain \"$fifo\"; echo $? > status; } | head -n 3",
	     "1\n2\n3\n141\n"},
	    {"follow",
	     "(while :; do message x > \"$fifo\"; sleep 0.01; done) >/dev/null 2>&1 &\n"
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

// Runs call, which sets job to the caller of a loop, kills the caller
// with sig once the loop holds its scratch file, and gives the caller's
// status as wait gives it; then, once the loop had a round to see its
// caller gone, it must be gone too, holding the script's output no more.
std::string caller_killed(const std::string &shell, const std::string &call, const std::string &sig)
{
	TempDir dir;
	auto script = "mkfifo \"$fifo\"\nsig=" + sig + "\n" + call +
		      "\nuntil [ -n \"$(ls tmp)\" ]; do sleep 0.01; done\n"
		      "{ kill -$sig $job; wait $job; } 2>/dev/null; echo \"status $?\"\n"
		      "i=0; while [ -n \"$(ls tmp)\" ] && [ $i -lt 50 ]; do sleep 0.02; i=$((i+1)); done";
	auto r = run_example(dir, shell, {.script = script, .limit = std::chrono::seconds(10)});
	return r.out + r.err + (r.end == "exit 0" ? "" : r.end);
}

TEST_P(Docs, LoopsEndWithTheirCaller)
{
	// The caller killed: a loop in the background (kill $! ends the job's
	// shell, not the loop's subshell below it), a script that runs one,
	// alone, in a pipeline or in $( ), and a caller that dies and is never
	// reaped. Once the loop has had a round to see it, it must be gone.
	const std::string writer = "(exec 8>\"$fifo\"; sleep 30) >/dev/null 2>&1 &\n";
	const std::string in_script = "\"$shell\" -c '. ./env.sh; ";
	struct Row {
		const char *name;
		std::string call; // sets job to the caller to kill
		std::string sig;
		std::string status; // the caller's, as wait gives it
	};
	const Row rows[] = {
	    {"drain in the background", writer + "drain \"$fifo\" & job=$!", "TERM", "143"},
	    {"follow in the background", "follow \"$fifo\" done & job=$!", "HUP", "129"},
	    {"a script that runs drain", writer + in_script + "drain \"$fifo\"' & job=$!", "TERM", "143"},
	    {"a script that runs drain in $( )", writer + in_script + "x=$(drain \"$fifo\")' & job=$!",
	     "TERM", "143"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		EXPECT_EQ(caller_killed(GetParam(), row.call, row.sig), "status " + row.status + "\n");
	}
}

TEST_P(Docs, LoopsEndWithTheirCallerReapedOrNot)
{
	// A loop tells that its caller is gone by its own parent, or the
	// caller's, changing, which a dead caller's children do at once,
	// reaped or not; without /proc it cannot see that.
	if (auto why = nbt::no_dev_stdin(); !why.empty())
		GTEST_SKIP() << why;
	const std::string writer = "(exec 8>\"$fifo\"; sleep 30) >/dev/null 2>&1 &\n";
	const std::string in_script = "\"$shell\" -c '. ./env.sh; ";
	const std::pair<const char *, std::string> rows[] = {
	    // The script's pipeline runs drain in a subshell of its own,
	    // which outlives the script.
	    {"a script that runs a pipeline into drain",
	     in_script + "(message 1; exec sleep 30) 2>/dev/null | drain /dev/stdin' & job=$!"},
	    // The job's shell dies, and the shell above it, which has become
	    // sleep, never reaps it: wait knows no such job.
	    {"a caller that is never reaped",
	     writer + in_script +
		 "drain \"$fifo\" & echo $! > job; exec sleep 30 >/dev/null 2>&1' &\n"
		 "until [ -s job ]; do sleep 0.01; done; job=$(cat job)"},
	};
	const std::string want[] = {"status 143\n", "status 127\n"};
	for (size_t i = 0; i < std::size(rows); i++) {
		SCOPED_TRACE(rows[i].first);
		EXPECT_EQ(caller_killed(GetParam(), rows[i].second, "TERM"), want[i]);
	}
}

TEST_P(Docs, DrainWaitingForAWriterHoldsNoFile)
{
	// Before a FIFO's first writer, drain waits in its open of it, with no
	// file of its own; its caller killed meanwhile, it ends as the writer
	// comes, and leaves nothing running: the run would not end while it
	// held the script's output.
	TempDir dir;
	auto r = run_example(dir, GetParam(),
			     {.script = "mkfifo \"$fifo\"\ndrain \"$fifo\" & job=$!\nsleep 0.3\nls tmp\n"
					"{ kill $job; wait $job; } 2>/dev/null; echo \"status $?\"\n"
					"(exec 8>\"$fifo\"; sleep 0.3)",
			      .limit = std::chrono::seconds(10)});
	EXPECT_EQ(r, (Result{"status 143\n", "", "exit 0"}));
}

TEST_P(Docs, ProcessStatusesAreItsOwn)
{
	// Any status of process but a signal's, as a shell gives it (129 to
	// 192), is its own, and the loop goes on; one of those ends the loop
	// with it, whether process died of the signal or exited with it.
	struct Row {
		const char *status;
		std::string want; // the loop's status, and whether every byte was handed on
	};
	const Row rows[] = {
	    {"1", "status 0, all"},	 {"128", "status 0, all"},    {"193", "status 0, all"},
	    {"200", "status 0, all"},	 {"255", "status 0, all"},    {"129", "status 129, some"},
	    {"141", "status 141, some"}, {"192", "status 192, some"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(std::string("process exits ") + row.status);
		TempDir dir;
		auto r = run_example(
		    dir, GetParam(),
		    {.script = std::string("process() { cat \"$1\" >> collected; return ") + row.status +
			       "; }\nmkfifo \"$fifo\"\nproducer > \"$fifo\" &\ndrain \"$fifo\"\n"
			       "st=$?; wait; cmp -s collected expected && all=all || all=some\n"
			       "echo \"status $st, $all\"",
		     .delay = "0.08"});
		EXPECT_EQ(r, (Result{row.want + "\n", "", "exit 0"}));
	}
}

TEST_P(Docs, LoopsBoundedByAFileSizeLimit)
{
	// The manual's bound, as written: a source that never runs dry, and a
	// writer faster than the tool, each end within it, and leave no chunk.
	// The loop ends by the limit, 153, or, where head has left, by the
	// SIGPIPE that ends process: 141.
	auto bound = line("$ (ulimit -f 4096; drain /dev/zero)").substr(2);
	auto with_status =
	    std::regex_replace(bound, std::regex(R"(^(\(.*\)) \|)"), "{ $1; echo $? > status; } |");
	ASSERT_NE(with_status, bound);
	const std::pair<const char *, std::string> rows[] = {
	    {"/dev/zero", with_status + "\necho \"$(wc -c < sample), status $(cat status)\""},
	    {"/dev/zero, no head", "(ulimit -f 4096; drain /dev/zero) > /dev/null; echo \"status $?\""},
	    {"yes into a FIFO", "mkfifo \"$fifo\"\nyes > \"$fifo\" 2>/dev/null &\n" +
				    std::regex_replace(with_status, std::regex("/dev/zero"), "\"$fifo\"") +
				    "\necho \"$(wc -c < sample), status $(cat status)\"\nwait"},
	};
	const std::string want[] = {"1048576, status 141\n", "status 153\n", "1048576, status 141\n"};
	for (size_t i = 0; i < std::size(rows); i++) {
		SCOPED_TRACE(rows[i].first);
		TempDir dir;
		auto r = run_example(dir, GetParam(),
				     {.script = line("process() { cat \"$1\"; }") + "\n" + rows[i].second,
				      .limit = std::chrono::seconds(20)});
		EXPECT_EQ(r, (Result{want[i], "", "exit 0"}));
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
	// What reached OUT is not all, and no data line passes for the error:
	// a file-size limit whose signal is ignored fails the write instead.
	TempDir dir;
	EXPECT_EQ(run_example(dir, GetParam(),
			      {"head -c 100000 /dev/zero > big\n(trap '' XFSZ; ulimit -f 8; peek big out)\n"
			       "echo \"status $?\""}),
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
