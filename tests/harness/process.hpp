// Runs a program as a child, in a session of its own that ends whole with
// it, and keeps a process that ends what a killed test left. MIT licence:
// see LICENSE.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace nbt {

// Closes every descriptor from first on: at once where the kernel can,
// else one by one up to a bound no test reaches.
void close_from(int first);

// The processes of session sid but its leader, which the caller has not
// reaped yet, as /proc lists them; none where there is no /proc.
std::vector<pid_t> members(pid_t sid);

// Ends every process of the session that a run leads: its own group, and
// the groups its processes made (timeout makes one), which a kill of the
// group alone would miss. Without /proc, the group is all it can reach.
void end_session(pid_t sid);

// Tells the keeper what the test holds ("+") or has ended ("-"): a run's
// session ("g PID") or a temp dir ("d PATH"). The keeper is a process of
// the suite's own, in a session of its own, started at the first word:
// once the test's process is gone, however it went (ctest's time limit
// kills it), it ends every session and removes every dir still held, so
// that nothing a test started outlives it.
void keeper(const std::string &word);

// Every signal at its default and none blocked, whatever the process was
// started with (nohup's SIGHUP ignored, a script's & with SIGINT and
// SIGQUIT ignored, a blocked mask): as a user's command starts, and as
// the suite needs to be.
void default_signals();

struct Result {
	std::string out;
	std::string err;
	std::string end; // "exit N", "signal N" or "timeout"
	bool operator==(const Result &) const = default;
};

// A result prints as one value, so that a failed comparison shows every
// field; a long output by its size and its ends.
void PrintTo(const Result &r, std::ostream *os);

// How a run is set up; each test fills in what it needs.
struct Options {
	int in = -1;		  // standard input; -1 is /dev/null
	int out = -1;		  // standard output; -1 is captured
	bool close_stdin = false; // descriptor 0 closed, so the tool's open gets it
	std::string cwd{};	  // "" is the test's own
	bool as_nobody = false;	  // drop to uid and gid 65534 when root
	bool ignore_sigpipe = false;
	std::vector<std::string> env{}; // NAME=value added to the environment
	std::chrono::milliseconds limit{5000};
};

// Runs prog (found on PATH) with exactly this argument vector, argv[0]
// included, to its end; or kills it once its time is up, so that a run
// that blocks fails the test instead of hanging the suite.
Result spawn(const std::string &prog, const std::vector<std::string> &argv, const Options &o = {});

// A program of this machine's, found on PATH, with its output in the C
// locale, since the tests parse what it prints.
Result run(const std::vector<std::string> &argv, std::vector<std::string> env = {});

std::vector<std::string> words(const std::string &text);

} // namespace nbt
