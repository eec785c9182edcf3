// Runs the built tool as a child and makes the files it reads. MIT licence: see LICENSE.
#pragma once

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

#include <gtest/gtest.h>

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

// Set when the tool and the tests are built with AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define NBDUMP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NBDUMP_SANITIZED 1
#endif
#endif

namespace nbt {

// The nbdump under test: the one built here, or an installed one.
inline const std::string tested = NBDUMP;
// Set in a cross build: the command that runs the target's programs here.
inline std::string emulator()
{
	return NBDUMP_EMULATOR;
}

// The interpreter of the binfmt_misc entry by which the kernel runs file,
// or "": on a host that registers qemu-user there, a foreign binary runs
// under it with no emulator named anywhere. The entries are the kernel's
// own rule, matched here as it matches them: magic and mask at an offset.
inline std::string binfmt_interpreter(const std::string &file)
{
	const std::string dir = "/proc/sys/fs/binfmt_misc";
	std::ifstream status(dir + "/status");
	std::string word;
	if (!(status >> word) || word != "enabled")
		return "";
	// The kernel matches within the first 256 bytes.
	std::string head(256, '\0');
	std::ifstream exe(file, std::ios::binary);
	exe.read(head.data(), static_cast<std::streamsize>(head.size()));
	head.resize(static_cast<size_t>(exe.gcount()));
	auto bytes = [](const std::string &hex) {
		std::string b;
		for (size_t i = 0; i + 1 < hex.size(); i += 2)
			b += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
		return b;
	};
	DIR *d = opendir(dir.c_str());
	if (d == nullptr)
		return "";
	std::string found;
	while (const dirent *e = readdir(d)) {
		const std::string name = e->d_name;
		if (name == "." || name == ".." || name == "register" || name == "status")
			continue;
		std::string path = dir;
		std::ifstream entry(path.append("/").append(name));
		bool enabled = false;
		std::string interpreter;
		std::string magic;
		std::string mask;
		size_t offset = 0;
		for (std::string line; std::getline(entry, line);) {
			const std::string key = line.substr(0, line.find(' '));
			const std::string value = key.size() < line.size() ? line.substr(key.size() + 1) : "";
			if (key == "enabled")
				enabled = true;
			else if (key == "interpreter")
				interpreter = value;
			else if (key == "offset")
				offset = std::stoul(value);
			else if (key == "magic")
				magic = bytes(value);
			else if (key == "mask")
				mask = bytes(value);
		}
		if (!enabled || magic.empty() || head.size() < offset + magic.size())
			continue;
		// A magic without a mask is matched whole.
		bool match = true;
		for (size_t i = 0; i < magic.size(); i++)
			match =
			    match && ((head[offset + i] ^ magic[i]) & (i < mask.size() ? mask[i] : ~0)) == 0;
		if (match)
			found = interpreter;
	}
	closedir(d);
	return found;
}
// Without /proc (some chroots), /dev/stdin leads nowhere and no
// descriptor can be traced back to its path.
inline bool no_proc()
{
	return access("/proc/self/fd", F_OK) == -1;
}
// Why /dev/stdin cannot be opened by path here, or "".
inline std::string no_dev_stdin()
{
	return no_proc() ? "no /proc here, and /dev/stdin points into it" : "";
}
inline const std::string would_block = "Normally I'd block, but you told me not to\n";
inline const std::string usage_tail =
    " <filename>\nReads the content of a file, but doesn't wait for input\n";
inline constexpr uid_t nobody = 65534;
// What the tool asks of each read.
inline constexpr size_t read_size = 4096;

// Fails the test by an exception, so that the fixtures made so far,
// temp dirs included, are cleaned up on the way out.
[[noreturn]] inline void die(const char *what)
{
	throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// An owned descriptor.
class Fd {
public:
	Fd() = default;
	explicit Fd(int fd) : fd_(fd) {}
	Fd(Fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
	Fd &operator=(Fd &&o) noexcept
	{
		reset(std::exchange(o.fd_, -1));
		return *this;
	}
	Fd(const Fd &) = delete;
	Fd &operator=(const Fd &) = delete;
	~Fd() { reset(); }
	int get() const { return fd_; }
	void reset(int fd = -1)
	{
		if (fd_ >= 0)
			close(fd_);
		fd_ = fd;
	}

private:
	int fd_ = -1;
};

inline Fd open_or_die(const std::string &path, int flags)
{
	// The mode matters only with O_CREAT, where leaving it out is undefined.
	int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
	if (fd == -1)
		die(path.c_str());
	return Fd(fd);
}

inline void write_all(int fd, const std::string &s)
{
	for (size_t off = 0; off < s.size();) {
		ssize_t n = write(fd, s.data() + off, s.size() - off);
		if (n == -1)
			die("write");
		off += static_cast<size_t>(n);
	}
}

// Bytes waiting in a pipe or FIFO.
inline int pending(int fd)
{
	int n = -1;
	if (ioctl(fd, FIONREAD, &n) == -1)
		die("FIONREAD");
	return n;
}

inline std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// size bytes in which every 256-byte run holds every byte value once.
inline std::string all_bytes(size_t size)
{
	std::string s(size, '\0');
	for (size_t i = 0; i < size; i++)
		s[i] = static_cast<char>((i ^ (i >> 8)) & 0xff);
	return s;
}

// The size of the buffer the C library gives a stream writing to path,
// as it gives the tool's standard output there.
inline size_t stream_buffer(const std::string &path)
{
	FILE *f = std::fopen(path.c_str(), "we");
	if (f == nullptr)
		die(path.c_str());
	std::fputc('x', f);
	size_t size = __fbufsize(f);
	std::fclose(f);
	return size;
}

// Closes every descriptor from first on: at once where the kernel can,
// else one by one up to a bound no test reaches.
inline void close_from(int first)
{
#ifdef SYS_close_range
	if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0)
		return;
#endif
	for (long fd = first; fd < std::min(sysconf(_SC_OPEN_MAX), 4096L); fd++)
		close(static_cast<int>(fd));
}

inline void remove_tree(const std::string &path)
{
	nftw(
	    path.c_str(), [](const char *p, const struct stat *, int, FTW *) { return remove(p); }, 16,
	    FTW_DEPTH | FTW_PHYS);
}

// The processes of session sid but its leader, which the caller has not
// reaped yet, as /proc lists them; none where there is no /proc.
inline std::vector<pid_t> members(pid_t sid)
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

// Ends every process of the session that a run leads: its own group, and
// the groups its processes made (timeout makes one), which a kill of the
// group alone would miss. Without /proc, the group is all it can reach.
inline void end_session(pid_t sid)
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

// Tells the keeper what the test holds ("+") or has ended ("-"): a run's
// session ("g PID") or a temp dir ("d PATH"). The keeper is a process of
// the suite's own, in a session of its own, started at the first word:
// once the test's process is gone, however it went (ctest's time limit
// kills it), it ends every session and removes every dir still held, so
// that nothing a test started outlives it.
inline void keeper(const std::string &word)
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

struct Result {
	std::string out;
	std::string err;
	std::string end; // "exit N", "signal N" or "timeout"
	bool operator==(const Result &) const = default;
};

// A result prints as one value, so that a failed comparison shows every
// field; a long output by its size and its ends.
inline void PrintTo(const Result &r, std::ostream *os)
{
	std::string out = ::testing::PrintToString(r.out);
	if (r.out.size() > 96)
		out = std::to_string(r.out.size()) + " bytes " +
		      ::testing::PrintToString(r.out.substr(0, 32)) + "..." +
		      ::testing::PrintToString(r.out.substr(r.out.size() - 48));
	*os << "{out " << out << ", err " << ::testing::PrintToString(r.err) << ", " << r.end << "}";
}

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
inline Result spawn(const std::string &prog, const std::vector<std::string> &argv, const Options &o = {})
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
		// Whatever the suite was started with (nohup's SIGHUP ignored, a
		// script's & with SIGINT and SIGQUIT ignored, a blocked mask), a
		// run starts as a user's command does.
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		for (int sig = 1; sig < NSIG; sig++)
			if (sig != SIGKILL && sig != SIGSTOP)
				signal(sig, SIG_DFL);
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

	Result r;
	auto deadline = std::chrono::steady_clock::now() + o.limit;
	pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
	std::string *dest[2] = {&r.out, &r.err};
	bool killed = false;
	while (fds[0].fd >= 0 || fds[1].fd >= 0) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		    deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0) {
			end_session(pid);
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

	// Whatever the run started and left running ends with it, while the
	// run, not yet reaped, keeps its ID from any other session.
	siginfo_t info{};
	while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == -1)
		if (errno != EINTR)
			die("waitid");
	end_session(pid);
	int status = 0;
	while (waitpid(pid, &status, 0) == -1)
		if (errno != EINTR)
			die("waitpid");
	keeper("-g " + std::to_string(pid));
	if (killed)
		r.end = "timeout";
	else if (WIFEXITED(status))
		r.end = "exit " + std::to_string(WEXITSTATUS(status));
	else
		r.end = "signal " + std::to_string(WTERMSIG(status));
	return r;
}

// A program of this machine's, found on PATH, with its output in the C
// locale, since the tests parse what it prints.
inline Result run(const std::vector<std::string> &argv, std::vector<std::string> env = {})
{
	env.emplace_back("LC_ALL=C");
	return spawn(argv.at(0), argv, {.env = env, .limit = std::chrono::seconds(60)});
}

inline std::vector<std::string> words(const std::string &text)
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

// The executable the suite was told to test, where it was told out of band
// (debian/tests/installed): exe must be that file or a copy of its bytes.
inline void expect_the_tested(const std::string &exe)
{
	const char *want = std::getenv("NBDUMP_INSTALLED");
	if (want == nullptr)
		return;
	struct stat a {};
	struct stat b {};
	if (stat(exe.c_str(), &a) == -1 || stat(want, &b) == -1)
		die("stat");
	if ((a.st_dev != b.st_dev || a.st_ino != b.st_ino) && read_file(exe) != read_file(want))
		throw std::runtime_error("the suite runs " + exe + ", not NBDUMP_INSTALLED's " + want);
}

// How the tool under test is emulated here, or "" where it runs as it is:
// under the emulator a cross build was given, or under the one the kernel
// itself starts for it.
inline std::string emulation()
{
	static const std::string how = [] {
		if (!emulator().empty())
			return "under the emulator " + emulator();
		if (auto interpreter = binfmt_interpreter(tested); !interpreter.empty())
			return "under " + interpreter + ", which the kernel's binfmt_misc runs it with";
		return std::string();
	}();
	return how;
}

// The command that runs exe, a built nbdump, as the tool with this argv:
// alone; or under NBDUMP_WRAPPER, a checker such as valgrind, which names
// exe as argv[0]; or under the emulator of a cross build, which hands over
// the argv[0] it is given. Each but the first is slower, by the factor
// given; so is a run the kernel hands to an emulator.
struct Command {
	std::string prog;
	std::vector<std::string> argv;
	int slowdown = 1;
};

inline Command tool_command(std::vector<std::string> argv, const std::string &exe = tested)
{
	expect_the_tested(exe);
	const char *w = std::getenv("NBDUMP_WRAPPER");
	auto prefix = words(w != nullptr ? w : "");
	if (prefix.empty() && !emulator().empty()) {
		prefix = words(emulator());
		prefix.insert(prefix.end(), {"-0", argv.empty() ? "" : argv[0]});
	}
	if (prefix.empty())
		return {exe, std::move(argv), emulation().empty() ? 1 : 10};
	prefix.push_back(exe);
	if (!argv.empty())
		prefix.insert(prefix.end(), argv.begin() + 1, argv.end());
	return {prefix[0], prefix, 10};
}

// Runs exe, by default the nbdump under test, as the tool with this whole
// argument vector (argv[0] included), under its wrapper or emulator if any.
inline Result tool(std::vector<std::string> argv, Options o = {}, const std::string &exe = tested)
{
	auto c = tool_command(std::move(argv), exe);
	o.limit *= c.slowdown;
	return spawn(c.prog, c.argv, o);
}

// nbdump with these operands.
inline Result nbdump(const std::vector<std::string> &operands, const Options &o = {})
{
	std::vector<std::string> argv = {"nbdump"};
	argv.insert(argv.end(), operands.begin(), operands.end());
	return tool(argv, o);
}

// Where the tests make their directories: TMPDIR, or /tmp, as its real
// path, so that a run given a path below it (strace's -P) finds it by that
// path. A relative TMPDIR is taken from the directory the suite runs in,
// as any program takes it: under ctest, the build's tests directory.
inline std::string tmp_base()
{
	const char *given = std::getenv("TMPDIR");
	const std::string base = given != nullptr && *given != '\0' ? given : "/tmp";
	char *real = realpath(base.c_str(), nullptr);
	if (real == nullptr)
		die(("TMPDIR " + base).c_str());
	std::string path = real;
	std::free(real);
	return path;
}

// A fresh directory, removed with all it holds.
class TempDir {
public:
	TempDir()
	{
		const std::string base = tmp_base();
		std::string tmpl = base + "/nbdump-test.XXXXXX";
		if (mkdtemp(tmpl.data()) == nullptr)
			die(("TMPDIR " + base + ": no directory can be made there").c_str());
		path_ = tmpl;
		keeper("+d " + path_);
		// Reachable by the unprivileged user some cases run as.
		chmod(path_.c_str(), 0755);
	}
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
	~TempDir()
	{
		remove_tree(path_);
		// A word the keeper misses leaves it a dir that is gone already.
		try {
			keeper("-d " + path_);
		} catch (const std::exception &) {
		}
	}
	const std::string &path() const { return path_; }
	std::string operator/(const std::string &name) const { return path_ + "/" + name; }

	std::string file(const std::string &name, const std::string &content, mode_t mode = 0644) const
	{
		std::string p = *this / name;
		Fd fd = open_or_die(p, O_WRONLY | O_CREAT | O_TRUNC);
		write_all(fd.get(), content);
		if (fchmod(fd.get(), mode) == -1)
			die("fchmod");
		return p;
	}

private:
	std::string path_;
};

// Why no ordinary user, held to file modes, can run a case here, or "".
// Where euid 0 is not real root (fakeroot, a user namespace) the drop to
// uid 65534 fails or changes nothing; cases that need one skip then.
inline std::string no_ordinary_user(const TempDir &dir)
{
	const std::vector<std::string> cat = {"cat", dir.file("unreadable-probe", "", 0000)};
	auto as_is = spawn("cat", cat);
	auto dropped = spawn("cat", cat, {.as_nobody = true});
	unlink(cat[1].c_str());
	if (as_is.end == "exit 0" && dropped.end == "exit 125")
		return "uid " + std::to_string(nobody) +
		       " cannot be taken here (unmapped in this user namespace?)";
	if (dropped.end == "exit 0")
		return "a mode-0000 file is readable even after dropping to uid " + std::to_string(nobody) +
		       ": euid 0 here is not real root (fakeroot?)";
	// A TMPDIR below a directory of mode 0700, as root's own mktemp -d makes.
	if (dropped.end != "exit 1" ||
	    spawn("sh", {"sh", "-c", "cd \"$1\"", "sh", dir.path()}, {.as_nobody = true}).end != "exit 0")
		return "uid " + std::to_string(nobody) + " cannot reach " + dir.path() +
		       ": a directory above it in TMPDIR is closed to other users";
	return "";
}

// Why no program copied into dir can run, or "": TMPDIR on a filesystem
// mounted noexec, as hardened systems mount /tmp.
inline std::string no_exec(const TempDir &dir)
{
	struct statvfs fs {};
	if (statvfs(dir.path().c_str(), &fs) == 0 && (fs.f_flag & ST_NOEXEC) != 0)
		return dir.path() + " is on a filesystem mounted noexec (TMPDIR), where no program can run";
	return "";
}

// A FIFO in dir that no process has open.
class FifoWithoutWriter {
public:
	FifoWithoutWriter(const TempDir &dir, const std::string &name) : path_(dir / name)
	{
		if (mkfifo(path_.c_str(), 0644) == -1)
			die("mkfifo");
	}
	const std::string &path() const { return path_; }

private:
	std::string path_;
};

// A FIFO in dir whose writer stays connected: the test holds it open
// read-write, so that the open does not wait, and can count what is left.
class FifoWithWriter : public FifoWithoutWriter {
public:
	FifoWithWriter(const TempDir &dir, const std::string &name)
	    : FifoWithoutWriter(dir, name), writer_(open_or_die(path(), O_RDWR | O_NONBLOCK))
	{
	}
	void write(const std::string &s) const { write_all(writer_.get(), s); }
	int pending() const { return nbt::pending(writer_.get()); }
	void capacity(int size) const
	{
		if (fcntl(writer_.get(), F_SETPIPE_SZ, size) == -1)
			die("F_SETPIPE_SZ");
	}

private:
	Fd writer_;
};

// A FIFO in dir whose writer wrote content and left. The test keeps a read
// end open so that the bytes stay in it; the tool then reads them to the end.
class FifoWhoseWriterLeft : public FifoWithoutWriter {
public:
	FifoWhoseWriterLeft(const TempDir &dir, const std::string &name, const std::string &content)
	    : FifoWithoutWriter(dir, name), reader_(open_or_die(path(), O_RDONLY | O_NONBLOCK))
	{
		Fd w = open_or_die(path(), O_WRONLY | O_NONBLOCK);
		if (content.size() > 65536 &&
		    fcntl(w.get(), F_SETPIPE_SZ, static_cast<int>(content.size())) == -1)
			die("F_SETPIPE_SZ");
		write_all(w.get(), content);
	}

private:
	Fd reader_;
};

// An anonymous pipe.
struct Pipe {
	Fd r, w;
	Pipe()
	{
		int p[2];
		if (pipe2(p, O_CLOEXEC) == -1)
			die("pipe2");
		r.reset(p[0]);
		w.reset(p[1]);
	}
};

// A pseudo-terminal pair; the tool is pointed at the slave's path.
class Pty {
public:
	Pty()
	{
		int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
		if (m == -1 || grantpt(m) == -1 || unlockpt(m) == -1) {
			missing_ = std::string("no pseudo-terminal can be made here (posix_openpt: ") +
				   std::strerror(errno) + ")";
			if (m != -1)
				close(m);
			return;
		}
		master_.reset(m);
		slave_path_ = ptsname(m);
		// Held open so the terminal keeps its input between runs.
		int s = open(slave_path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
		if (s == -1)
			missing_ = "no pseudo-terminal can be made here (" + slave_path_ + ": " +
				   std::strerror(errno) + ")";
		slave_.reset(s);
	}
	// Why no terminal could be had (a chroot without devpts), as a reason to skip, or "".
	const std::string &missing() const { return missing_; }
	const std::string &slave() const { return slave_path_; }
	// The line hangs up, as a modem does or an adapter that is unplugged.
	void hang_up() { master_.reset(); }
	// Types s at the keyboard and waits until a line of it is readable.
	void type(const std::string &s) const
	{
		write_all(master_.get(), s);
		pollfd p = {slave_.get(), POLLIN, 0};
		if (poll(&p, 1, 5000) != 1)
			die("poll pty");
	}

private:
	Fd master_, slave_;
	std::string slave_path_;
	std::string missing_;
};

// A write lease on a file, so that another process's open of it cannot
// finish at once.
class Lease {
public:
	explicit Lease(const std::string &path)
	{
		// Breaking the lease signals its holder; the test must survive it.
		signal(SIGIO, SIG_IGN);
		fd_ = open_or_die(path, O_WRONLY);
		if (fcntl(fd_.get(), F_SETLEASE, F_WRLCK) == -1)
			die("F_SETLEASE");
	}
	Lease(const Lease &) = delete;
	Lease &operator=(const Lease &) = delete;
	~Lease() { fcntl(fd_.get(), F_SETLEASE, F_UNLCK); }

private:
	Fd fd_;
};

// Whether name is a program on PATH.
inline bool on_path(const std::string &name)
{
	const char *path = std::getenv("PATH");
	std::istringstream dirs(path != nullptr ? path : "");
	for (std::string dir; std::getline(dirs, dir, ':');)
		if (!dir.empty() && access(dir.append("/").append(name).c_str(), X_OK) == 0)
			return true;
	return false;
}

// A test that needs a program this machine lacks skips, naming it: the
// suite judges the tool, and a missing test tool is the machine's.
#define SKIP_UNLESS_INSTALLED(program)                                                                       \
	if (!nbt::on_path(program))                                                                          \
	GTEST_SKIP() << (program) << " is not installed here"

} // namespace nbt
