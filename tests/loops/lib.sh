# What every case of the loops loads first, with the dot command: the
# stand-ins for what the manual's examples leave to their reader (the
# writers, process, nbdump on PATH), and the checks the cases share.
#
# The suite runs each case in a directory of its own, which is its working
# directory, with TMPDIR a directory in it whose name holds a space, and
# gives it: shell, the shell it runs in; loops, the file under test;
# examples, the manual's command lines; NBDUMP_TESTED, the command that
# runs the nbdump under test, a word a line; NBDUMP_INTERVAL, 0.05.

# shellcheck shell=sh
# shellcheck disable=SC2154 # shell, loops, examples and NBDUMP_TESTED are the suite's

set -u
fifo=$PWD/fifo
delay=0

# The nbdump under test, where the manual's user has one on PATH; a case
# may wrap it in an nbdump of its own.
tested_nbdump() (
	IFS='
'
	set -f
	# shellcheck disable=SC2086 # its words, one a line
	exec $NBDUMP_TESTED "$@"
)
nbdump() { tested_nbdump "$@"; }

# Every chunk handed on is kept, to be compared with what was written; the
# loops promise that process gets no chunk that holds nothing, and runs
# without their descriptor 9.
process() {
	[ -s "$1" ] || echo "process got an empty chunk" >&2
	cat "$1" >>collected
	if (: >&9) 2>/dev/null; then echo "process has descriptor 9" >&2; fi
}

message() { printf 'message %s \001\377\n' "$1"; }

# One writer that holds its output open for its whole run, a pause of
# $delay seconds between two writes.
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
		message $i >"$fifo"
		i=$((i + 1))
		sleep "$delay"
	done
	printf 'no newline' >"$fifo"
	: >"$fifo.done"
}

# A writer that holds the FIFO open and writes nothing, until the run ends.
holder() { (exec 8>"$fifo" && exec sleep 60) >/dev/null 2>&1 & }

# options: sets opts to which of the options a script sets the shell has,
# in one order; $- is not the same in a subshell.
options() {
	opts=
	for _o in a C e f u x; do
		case $- in *$_o*) opts=$opts$_o ;; esac
	done
}

# count_rounds: from here on each run of nbdump, one a round of a loop,
# adds a line to the file rounds.
count_rounds() {
	nbdump() {
		echo >>rounds
		tested_nbdump "$@"
	}
}

# kept: "all" where what process was handed is what was written, else how
# much of it.
kept() {
	if cmp -s collected expected; then
		echo all
	else
		echo "$(wc -c <collected) of $(wc -c <expected) bytes"
	fi
}

# left: what the loops left in TMPDIR, which must be nothing once they end.
left() { ls -A "$TMPDIR"; }

# gone: waits up to 5 s for the loops to leave TMPDIR empty; says what is
# left if they do not.
gone() {
	i=0
	while [ -n "$(left)" ] && [ $i -lt 250 ]; do
		sleep 0.02
		i=$((i + 1))
	done
	[ -z "$(left)" ] || echo "left in TMPDIR: $(left)"
}

# started: waits until a loop holds a directory in TMPDIR.
started() { until [ -n "$(left)" ]; do sleep 0.01; done; }

# manual_line PREFIX: the manual's command line that starts with PREFIX,
# after the prompt of one a user types.
manual_line() {
	while IFS= read -r _line; do
		_line=${_line#\$ }
		case $_line in "$1"*)
			printf '%s\n' "$_line"
			return
			;;
		esac
	done <"$examples"
	echo "the manual has no command line that starts with: $1" >&2
	return 1
}

# example PREFIX: runs that line as written, in this shell.
example() {
	_line=$(manual_line "$1") || return 127
	eval "$_line"
}

skip() {
	echo "$*"
	exit 77
}

# Without /proc, /dev/stdin leads nowhere.
need_proc() { [ -e /proc/self/fd ] || skip "no /proc here, and /dev/stdin points into it"; }

# Another user, uid 65534, held to file modes: needs real root (not
# fakeroot's, nor a user namespace's that maps no other uid), and a
# TMPDIR that user can reach.
need_another_user() {
	[ "$(id -u)" = 0 ] || skip "only root can act as another user here"
	command -v setpriv >/dev/null || skip "setpriv is not installed here"
	as_nobody true 2>/dev/null || skip "uid 65534 cannot be taken here (unmapped in this user namespace?)"
	: >probe && chmod 0000 probe
	if ! cat probe 2>/dev/null || as_nobody cat probe 2>/dev/null; then
		skip "file modes do not tell root from uid 65534 here: euid 0 is not real root (fakeroot?)"
	fi
	rm -f probe
	as_nobody test -w "$TMPDIR" || skip "uid 65534 cannot reach $TMPDIR"
}

as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }

# children PID: the processes whose parent is PID, from /proc.
children() {
	for _stat in /proc/[0-9]*/stat; do
		{ IFS= read -r _line <"$_stat"; } 2>/dev/null || continue
		_line=${_line##*) }
		_line=${_line#* }
		if [ "${_line%% *}" = "$1" ]; then
			_line=${_stat#/proc/}
			echo "${_line%/stat}"
		fi
	done
}

# ends_within TENTHS PID: whether PID ends within TENTHS tenths of a second.
ends_within() {
	_i=0
	while kill -0 "$2" 2>/dev/null; do
		[ $_i -lt $(($1 * 5)) ] || return 1
		sleep 0.02
		_i=$((_i + 1))
	done
}

# waiting JOB: the ID of the loop that JOB, a drain of a FIFO with no
# writer yet, runs in its subshell, once it waits in its open of the FIFO:
# by then that subshell is the job's one child, has none of its own, and
# has made no file yet.
waiting() {
	_seen=
	while :; do
		sleep 0.05
		_kids=$(children "$1")
		case $_kids in
		"" | *[!0-9]*) _seen= ;;
		"$_seen") [ -n "$(children "$_kids")" ] || break ;;
		*) _seen=$_kids ;;
		esac
	done
	echo "$_kids"
}

# holders FILE: the processes that hold FILE open, from /proc.
holders() {
	for _fd in /proc/[0-9]*/fd/*; do
		# shellcheck disable=SC3013 # -ef: dash and bash have it
		if [ "$_fd" -ef "$1" ]; then
			_fd=${_fd#/proc/}
			echo "${_fd%%/*}"
		fi
	done 2>/dev/null
}
