// The files the tests make and read: descriptors, temp dirs, FIFOs, pipes,
// pseudo-terminals and leases. MIT licence: see LICENSE.
#pragma once

#include "process.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace nbt {

// Fails the test by an exception, so that the fixtures made so far,
// temp dirs included, are cleaned up on the way out.
[[noreturn]] void die(const char *what);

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

Fd open_or_die(const std::string &path, int flags);

void write_all(int fd, const std::string &s);

// Bytes waiting in a pipe or FIFO.
int pending(int fd);

std::string read_file(const std::string &path);

// size bytes in which every 256-byte run holds every byte value once.
std::string all_bytes(size_t size);

// The size of the buffer the C library gives a stream writing to path,
// as it gives the tool's standard output there.
size_t stream_buffer(const std::string &path);

void remove_tree(const std::string &path);

// Where the tests make their directories: TMPDIR, or /tmp, as its real
// path, so that a run given a path below it (strace's -P) finds it by that
// path. A relative TMPDIR is taken from the directory the suite runs in,
// as any program takes it: under ctest, the build's tests directory.
std::string tmp_base();

// A fresh directory, removed with all it holds.
class TempDir {
public:
	TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;
	~TempDir();
	const std::string &path() const { return path_; }
	std::string operator/(const std::string &name) const { return path_ + "/" + name; }

	// A file named name in the directory, holding content, of mode mode.
	std::string file(const std::string &name, const std::string &content, mode_t mode = 0644) const;

private:
	std::string path_;
};

// A FIFO in dir that no process has open.
class FifoWithoutWriter {
public:
	FifoWithoutWriter(const TempDir &dir, const std::string &name);
	const std::string &path() const { return path_; }

private:
	std::string path_;
};

// A FIFO in dir whose writer stays connected: the test holds it open
// read-write, so that the open does not wait, and can count what is left.
class FifoWithWriter : public FifoWithoutWriter {
public:
	FifoWithWriter(const TempDir &dir, const std::string &name);
	void write(const std::string &s) const { write_all(writer_.get(), s); }
	int pending() const { return nbt::pending(writer_.get()); }
	void capacity(int size) const;

private:
	Fd writer_;
};

// A FIFO in dir whose writer wrote content and left. The test keeps a read
// end open so that the bytes stay in it; the tool then reads them to the end.
class FifoWhoseWriterLeft : public FifoWithoutWriter {
public:
	FifoWhoseWriterLeft(const TempDir &dir, const std::string &name, const std::string &content);

private:
	Fd reader_;
};

// An anonymous pipe.
struct Pipe {
	Fd r, w;
	Pipe();
};

// A pseudo-terminal pair; the tool is pointed at the slave's path.
class Pty {
public:
	Pty();
	// Why no terminal could be had (a chroot without devpts), as a reason to skip, or "".
	const std::string &missing() const { return missing_; }
	const std::string &slave() const { return slave_path_; }
	// The line hangs up, as a modem does or an adapter that is unplugged.
	void hang_up() { master_.reset(); }
	// Types s at the keyboard and waits until a line of it is readable.
	void type(const std::string &s) const;

private:
	Fd master_, slave_;
	std::string slave_path_;
	std::string missing_;
};

// A write lease on a file, so that another process's open of it cannot
// finish at once.
class Lease {
public:
	explicit Lease(const std::string &path);
	Lease(const Lease &) = delete;
	Lease &operator=(const Lease &) = delete;
	~Lease();

private:
	Fd fd_;
};

} // namespace nbt
