// The harness's runs of programs: process.hpp says what each part does. MIT licence: see LICENSE.
#include "process.hpp"

#include "files.hpp"
#include "probes.hpp"
#include "tool.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nbt {

void close_from(int first)
{
#ifdef SYS_close_range
	if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0)
		return;
#endif
	for (long fd = first; fd < std::min(sysconf(_SC_OPEN_MAX), 4096L); fd++)
		close(static_cast<int>(fd));
}

std::vector<pid_t> members(pid_t sid)
{
	std::vector<pid_t> found;
	DIR *d = opendir("/proc");
	if (d == nullptr)
		return found;
	while (const dirent *e = readdir(d)) {
		if (e->d_name[0] < '1' || e->d_name[0] > '9')
			continue;
		const auto pid = static_cast<pid_t>(std::strtol(e->d_name, nullptr, 10));
		if (pid != sid && getsid(pid) == sid)
			found.push_back(pid);
	}
	closedir(d);
	return found;
}

void end_session(pid_t sid)
{
	kill(-sid, SIGKILL);
	// A process that forked as the last scan ran has its child found by
	// the next.
	for (int scan = 0; scan < 10; scan++) {
		auto left = members(sid);
		if (left.empty())
			return;
		for (pid_t p : left)
			kill(p, SIGKILL);
	}
}

void keeper(const std::string &word)
{
	static const int fd = [] {
		int p[2];
		if (pipe2(p, O_CLOEXEC) == -1)
			die("pipe2");
		// Forked twice, so that it is not the test's child: ctest ends a
		// test that overran by killing the test's process and its children.
		pid_t pid = fork();
		if (pid == -1)
			die("fork");
		if (pid != 0) {
			close(p[0]);
			int status = 0;
			while (waitpid(pid, &status, 0) == -1 && errno == EINTR)
				;
			return p[1];
		}
		if (fork() != 0)
			_exit(0);
		// Nothing of the test's but its end of the pipe: a FIFO held open
		// here would change what the tests see, and ctest waits for the
		// suite's output to close.
		setsid();
		int null = open("/dev/null", O_RDWR);
		for (int i = 0; i < 3; i++)
			dup2(null, i);
		dup2(p[0], 3);
		p[0] = 3;
		close_from(4);
		std::string words;
		char buf[4096];
		for (ssize_t n; (n = read(p[0], buf, sizeof buf)) != 0;) {
			if (n > 0)
				words.append(buf, static_cast<size_t>(n));
			else if (errno != EINTR)
				break;
		}
		std::vector<std::string> held;
		std::istringstream in(words);
		for (std::string w; std::getline(in, w, '\0');) {
			if (w[0] == '+')
				held.push_back(w.substr(1));
			else
				std::erase(held, w.substr(1));
		}
		for (const auto &w : held)
			if (w[0] == 'g')
				end_session(std::stoi(w.substr(2)));
		for (const auto &w : held)
			if (w[0] == 'd')
				remove_tree(w.substr(2));
		_exit(0);
	}();
	// A word a NUL ends, since a path may hold any other byte.
	std::string line = word + '\0';
	if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
		die("write to the keeper");
}

void PrintTo(const Result &r, std::ostream *os)
{
	std::string out = ::testing::PrintToString(r.out);
	if (r.out.size() > 96)
		out = std::to_string(r.out.size()) + " bytes " +
		      ::testing::PrintToString(r.out.substr(0, 32)) + "..." +
		      ::testing::PrintToString(r.out.substr(r.out.size() - 48));
	*os << "{out " << out << ", err " << ::testing::PrintToString(r.err) << ", " << r.end << "}";
}

void default_signals()
{
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	for (int sig = 1; sig < NSIG; sig++)
		if (sig != SIGKILL && sig != SIGSTOP)
			signal(sig, SIG_DFL);
}

namespace {

// A run started: its ID, and the read ends of its output and error.
struct Child {
	pid_t pid;
	int out;
	int err;
};

// Starts prog as a run as o says: descriptors 0 to 2 alone, a session of
// its own, every signal at its default; the keeper is told of it.
Child start(const std::string &prog, const std::vector<std::string> &argv, const Options &o)
{
	int outp[2];
	int errp[2];
	if (pipe2(outp, O_CLOEXEC) == -1 || pipe2(errp, O_CLOEXEC) == -1)
		die("pipe2");
	std::vector<char *> av;
	av.reserve(argv.size() + 1);
	for (const auto &s : argv)
		av.push_back(const_cast<char *>(s.c_str()));
	av.push_back(nullptr);

	pid_t pid = fork();
	if (pid == -1)
		die("fork");
	if (pid == 0) {
		int in = o.in != -1 ? o.in : open("/dev/null", O_RDONLY);
		if (in == -1 || dup2(in, 0) == -1 || dup2(o.out != -1 ? o.out : outp[1], 1) == -1 ||
		    dup2(errp[1], 2) == -1)
			_exit(125);
		// What a user's command has: 0, 1 and 2, and no descriptor of
		// ctest's or of the suite's.
		close_from(3);
		if (o.close_stdin)
			close(0);
		// The run leads a session of its own, with no controlling
		// terminal, which is ended whole with it: a shell's pipeline, a
		// tool it left behind, and the groups of its own that timeout
		// makes.
		if (setsid() == -1)
			_exit(125);
		default_signals();
		signal(SIGPIPE, o.ignore_sigpipe ? SIG_IGN : SIG_DFL);
		for (const auto &e : o.env)
			putenv(const_cast<char *>(e.c_str()));
		if (!o.cwd.empty() && chdir(o.cwd.c_str()) == -1)
			_exit(125);
		if (o.as_nobody && geteuid() == 0 &&
		    (setgroups(0, nullptr) == -1 || setgid(nobody) == -1 || setuid(nobody) == -1))
			_exit(125);
		execvp(prog.c_str(), av.data());
		_exit(127);
	}
	keeper("+g " + std::to_string(pid));
	close(outp[1]);
	close(errp[1]);
	return {pid, outp[0], errp[0]};
}

// Reads the run's output and error until both close, or until limit has
// passed, when it ends the run's session and says so.
bool collect(const Child &c, std::chrono::milliseconds limit, Result &r)
{
	auto deadline = std::chrono::steady_clock::now() + limit;
	pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
	std::string *dest[2] = {&r.out, &r.err};
	bool killed = false;
	while (fds[0].fd >= 0 || fds[1].fd >= 0) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		    deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0) {
			end_session(c.pid);
			killed = true;
			break;
		}
		if (poll(fds, 2, static_cast<int>(left.count())) == -1) {
			if (errno == EINTR)
				continue;
			die("poll");
		}
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			char buf[65536];
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n > 0) {
				dest[i]->append(buf, static_cast<size_t>(n));
			} else {
				close(fds[i].fd);
				fds[i].fd = -1;
			}
		}
	}
	for (auto &f : fds)
		if (f.fd >= 0)
			close(f.fd);
	return killed;
}

// Waits for the run's end and says how it ended. Whatever it started and
// left running ends with it, while the run, not yet reaped, keeps its ID
// from any other session.
std::string reap(const Child &c)
{
	siginfo_t info{};
	while (waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOWAIT) == -1)
		if (errno != EINTR)
			die("waitid");
	end_session(c.pid);
	int status = 0;
	while (waitpid(c.pid, &status, 0) == -1)
		if (errno != EINTR)
			die("waitpid");
	keeper("-g " + std::to_string(c.pid));
	if (WIFEXITED(status))
		return "exit " + std::to_string(WEXITSTATUS(status));
	return "signal " + std::to_string(WTERMSIG(status));
}

} // namespace

Result spawn(const std::string &prog, const std::vector<std::string> &argv, const Options &o)
{
	const Child c = start(prog, argv, o);
	Result r;
	const bool killed = collect(c, o.limit, r);
	r.end = reap(c);
	if (killed)
		r.end = "timeout";
	return r;
}

Result run(const std::vector<std::string> &argv, std::vector<std::string> env)
{
	env.emplace_back("LC_ALL=C");
	return spawn(argv.at(0), argv, {.env = env, .limit = std::chrono::seconds(60)});
}

std::vector<std::string> words(const std::string &text)
{
	std::vector<std::string> words;
	for (std::string rest = text; !rest.empty();) {
		size_t sp = rest.find(' ');
		if (sp != 0)
			words.push_back(rest.substr(0, sp));
		rest = sp == std::string::npos ? "" : rest.substr(sp + 1);
	}
	return words;
}

} // namespace nbt
