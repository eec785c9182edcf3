// The harness's files: files.hpp says what each part does. MIT licence: see LICENSE.
#include "files.hpp"

#include "probes.hpp"
#include "process.hpp"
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

// Makes the files, FIFOs, pipes, terminals and leases that the tests read through, and removes the
// temp dirs with what they hold. Most failed system calls end in die, which throws with errno's
// text, so nothing may disturb errno between the failing call and it. Descriptors from open_or_die
// are close-on-exec and owned by an Fd, so a program started meanwhile does not inherit them. The
// FIFO types take their path from a TempDir, and the order in which they open its ends decides
// whether an open succeeds.
void die(const char *what)
{
	throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

Fd open_or_die(const std::string &path, int flags)
{
	// The mode matters only with O_CREAT, where leaving it out is undefined.
	int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
	if (fd == -1)
		die(path.c_str());
	return Fd(fd);
}

void write_all(int fd, const std::string &s)
{
	// A write may take only part of s, so each round resumes at off. On a non-blocking descriptor
	// a full pipe gives EAGAIN, which throws here instead of waiting for a reader.
	for (size_t off = 0; off < s.size();) {
		ssize_t n = write(fd, s.data() + off, s.size() - off);
		if (n == -1)
			die("write");
		off += static_cast<size_t>(n);
	}
}

int pending(int fd)
{
	int n = -1;
	if (ioctl(fd, FIONREAD, &n) == -1)
		die("FIONREAD");
	return n;
}

std::string read_file(const std::string &path)
{
	// A file that cannot be opened reads as an empty string; nothing is thrown.
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

std::string all_bytes(size_t size)
{
	std::string s(size, '\0');
	// Within a 256-byte run i >> 8 is constant, so the XOR only reorders the values. Run 0 starts
	// 0, 1, 2 and run 1 starts 1, 0, 3: neighbouring runs differ, and a chunk repeated or
	// misplaced by 256 bytes shows.
	for (size_t i = 0; i < size; i++)
		s[i] = static_cast<char>((i ^ (i >> 8)) & 0xff);
	return s;
}

size_t stream_buffer(const std::string &path)
{
	FILE *f = std::fopen(path.c_str(), "we");
	if (f == nullptr)
		die(path.c_str());
	// The C library allocates the buffer at the first output; before it the size would read as 0.
	std::fputc('x', f);
	size_t size = __fbufsize(f);
	std::fclose(f);
	return size;
}

void remove_tree(const std::string &path)
{
	// FTW_DEPTH visits a directory after its contents, when remove can succeed; FTW_PHYS removes
	// symbolic links without following them.
	nftw(
	    path.c_str(), [](const char *p, const struct stat *, int, FTW *) { return remove(p); }, 16,
	    FTW_DEPTH | FTW_PHYS);
}

std::string tmp_base()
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

TempDir::TempDir()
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

TempDir::~TempDir()
{
	remove_tree(path_);
	// A word the keeper misses leaves it a dir that is gone already.
	try {
		// The keeper may throw, and an exception leaving a destructor would end the whole test
		// program.
		keeper("-d " + path_);
	} catch (const std::exception &) {
	}
}

std::string TempDir::file(const std::string &name, const std::string &content, mode_t mode) const
{
	std::string p = *this / name;
	Fd fd = open_or_die(p, O_WRONLY | O_CREAT | O_TRUNC);
	write_all(fd.get(), content);
	// The mode is set last, on the open descriptor: the umask cannot trim it, and even mode 0000
	// does not hinder the write.
	if (fchmod(fd.get(), mode) == -1)
		die("fchmod");
	return p;
}

FifoWithoutWriter::FifoWithoutWriter(const TempDir &dir, const std::string &name) : path_(dir / name)
{
	if (mkfifo(path_.c_str(), 0644) == -1)
		die("mkfifo");
}

FifoWithWriter::FifoWithWriter(const TempDir &dir, const std::string &name)
    : FifoWithoutWriter(dir, name), writer_(open_or_die(path(), O_RDWR | O_NONBLOCK))
{
}

void FifoWithWriter::capacity(int size) const
{
	if (fcntl(writer_.get(), F_SETPIPE_SZ, size) == -1)
		die("F_SETPIPE_SZ");
}

FifoWhoseWriterLeft::FifoWhoseWriterLeft(const TempDir &dir, const std::string &name,
					 const std::string &content)
    : FifoWithoutWriter(dir, name), reader_(open_or_die(path(), O_RDONLY | O_NONBLOCK))
{
	// A non-blocking open for writing fails with ENXIO when there is no reader, so reader_ has to
	// be open first. w closes as the constructor returns, which gives the end of file after the
	// content.
	Fd w = open_or_die(path(), O_WRONLY | O_NONBLOCK);
	// Nobody reads during the write, so the pipe must hold all of content; 65537 bytes already
	// need more than the default 65536.
	if (content.size() > 65536 && fcntl(w.get(), F_SETPIPE_SZ, static_cast<int>(content.size())) == -1)
		die("F_SETPIPE_SZ");
	write_all(w.get(), content);
}

Pipe::Pipe()
{
	int p[2];
	if (pipe2(p, O_CLOEXEC) == -1)
		die("pipe2");
	r.reset(p[0]);
	w.reset(p[1]);
}

Pty::Pty()
{
	int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (m == -1 || grantpt(m) == -1 || unlockpt(m) == -1) {
		// The message is built before close, which could change errno.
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
		missing_ =
		    "no pseudo-terminal can be made here (" + slave_path_ + ": " + std::strerror(errno) + ")";
	slave_.reset(s);
}

void Pty::type(const std::string &s) const
{
	write_all(master_.get(), s);
	// In the terminal's default line mode input becomes readable at a newline, so an s without one
	// waits out the 5 seconds and throws.
	pollfd p = {slave_.get(), POLLIN, 0};
	if (poll(&p, 1, 5000) != 1)
		die("poll pty");
}

Lease::Lease(const std::string &path)
{
	// Breaking the lease signals its holder; the test must survive it.
	signal(SIGIO, SIG_IGN);
	fd_ = open_or_die(path, O_WRONLY);
	if (fcntl(fd_.get(), F_SETLEASE, F_WRLCK) == -1)
		die("F_SETLEASE");
}

Lease::~Lease()
{
	// A lease belongs to the open file description; unlocking ends it even if a duplicate
	// descriptor is still open.
	fcntl(fd_.get(), F_SETLEASE, F_UNLCK);
}

} // namespace nbt
