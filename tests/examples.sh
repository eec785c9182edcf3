# What the documented examples leave to their reader, for the docs tests to
# source after loading the loops: the writers and the process that the
# examples name. $delay is the writers' pause between two writes; $fifo is
# the FIFO they write to.

# shellcheck shell=sh
# shellcheck disable=SC2154 # delay and fifo are set by the tests

# Every chunk handed on is kept, to be compared with what was written; the
# loops promise that process runs without their descriptor 9.
process() {
	cat "$1" >> collected
	if (: >&9) 2>/dev/null; then echo "process has descriptor 9" >&2; fi
}

message() { printf 'message %s \001\377\n' "$1"; }

# One writer that holds its output open for its whole run.
producer() {
	i=0
	while [ $i -lt 6 ]; do
		message $i
		i=$((i + 1))
		sleep "$delay"
	done
	printf 'no newline'
}

# Writers that each open the FIFO for one write, and then say they are done.
writer() {
	i=0
	while [ $i -lt 6 ]; do
		message $i > "$fifo"
		i=$((i + 1))
		sleep "$delay"
	done
	printf 'no newline' > "$fifo"
	: > "$fifo.done"
}
