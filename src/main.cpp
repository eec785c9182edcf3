// nbdump: copy a file to standard output without ever waiting. MIT licence: see LICENSE.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

enum { BUFSIZE = 4096 };

int main(int argc, char *argv[])
{
	unsigned char buf[BUFSIZE];
	ssize_t n;
	int fd;

	if (argc != 2) {
		// An empty argument vector leaves no name to show.
		printf("Usage: %s <filename>\n", argc > 0 ? argv[0] : "nbdump");
		puts("Reads the content of a file, but doesn't wait for input");
		goto fail;
	}

	// O_NONBLOCK makes the open itself return at once too: on a FIFO
	// with no writer, or a file under a lease, it would otherwise wait.
	// O_NOCTTY: a session leader peeking at a terminal must not make it
	// its own, or the kernel hangs it up for everyone when we exit.
	fd = open(argv[1], O_RDONLY | O_NONBLOCK | O_NOCTTY);
	if (fd == -1) {
		if (errno == EAGAIN)
			puts("Open would block");
		else
			puts("Open failed");
		goto fail;
	}

	// A read that would wait ends the run: no poll, no sleep, no retry,
	// so the caller sees what is there now and nothing later.
	while ((n = read(fd, buf, sizeof buf)) != 0) {
		if (n == -1) {
			if (errno == EAGAIN)
				puts("Normally I'd block, but you told me not to");
			else
				puts("Another read error");
			goto fail;
		}
		// A byte at a time through the stream: it batches the writes,
		// and a failed one stops the copy before more is read, so
		// what is left in a FIFO stays there for its next reader.
		for (int i = 0; i < n; i++)
			if (putchar(buf[i]) == EOF)
				goto fail;
	}
	if (fflush(stdout) == 0)
		return 0;

fail:
	// Flushed here, not by exit, which would drop a failure unseen:
	// lost output must never pass for a notice or for success.
	if (fflush(stdout) == EOF || ferror(stdout) != 0)
		fputs("Write failed\n", stderr);
	exit(-1);
}
