# nbdump's loops for shell scripts. MIT licence: see LICENSE.
#
# Load it with the dot command, in dash, bash or another POSIX shell:
#
#	. /usr/share/nbdump/loops.sh
#
# or from the share/nbdump directory of the prefix nbdump was installed
# into. It defines three functions, which nbdump(1) documents, and helpers
# named _nbdump_*; it sets no variable and runs nothing.
#
#	peek FILE OUT	what FILE holds now, into the regular file OUT
#	drain FILE	hands FILE's chunks to process until no writer has it open
#	follow FIFO DONE	hands FIFO's chunks to process until DONE exists
#
# process is the caller's own function, given each chunk's file as $1.
# NBDUMP_INTERVAL, where set, is the loops' pause between two peeks, in
# seconds (default 1).

# shellcheck shell=sh
# shellcheck disable=SC2094 # OUT is written, then read back and cut, on purpose

peek() (
	[ $# = 2 ] || { echo "usage: peek FILE OUT" >&2; exit 1; }
	# The notice is cut off OUT's end: a pipe or a terminal could not be
	# cut back, and standard output's own file would be cut under the
	# caller's offset, which the caller's next write would then leave a
	# hole behind.
	if [ -e "$2" ] && [ ! -f "$2" ]; then
		echo "peek: $2: not a regular file" >&2
		exit 1
	fi
	# shellcheck disable=SC3013 # -ef: dash, bash, busybox and mksh have it
	if [ "$2" -ef /dev/stdout ] || [ "$2" -ef /dev/stderr ]; then
		echo "peek: $2: standard output's or error's own file; name a file of its own" >&2
		exit 1
	fi
	_nbdump_peek "$1" "$2" 3>"$2"
)

drain() {
	# Where /proc is missing, the shell that called it is all a loop
	# can watch: this is its process ID.
	set -- "$(exec sh -c 'echo "$PPID"')" "$@"
	(
		_nbdump_caller=$1
		shift
		[ $# = 1 ] || { echo "usage: drain FILE" >&2; exit 1; }
		_nbdump_start "$_nbdump_caller" || exit 1
		# A read end held across the rounds: between two of them no
		# process would have the FIFO open for reading, and its writer
		# would die by SIGPIPE. It waits here for the first writer, with
		# no file of its own yet.
		if [ -p "$1" ]; then command exec 9<"$1" || exit 1; fi
		_nbdump_scratch || exit 1
		_nbdump_loop "$1" ""
	)
}

follow() {
	set -- "$(exec sh -c 'echo "$PPID"')" "$@"
	(
		_nbdump_caller=$1
		shift
		if [ $# != 2 ]; then
			echo "usage: follow FIFO DONE" >&2
			exit 1
		elif [ ! -p "$1" ]; then
			echo "follow: $1: not a FIFO" >&2
			exit 1
		elif [ -e "$2" ]; then
			# Its writers would wait for ever once it returned at once.
			echo "follow: $2 exists already; remove it" >&2
			exit 1
		fi
		_nbdump_start "$_nbdump_caller" || exit 1
		# Open for writing too, so that no writer waits or dies between
		# two rounds, and none finds the FIFO at its end.
		command exec 9<>"$1" || exit 1
		_nbdump_scratch || exit 1
		_nbdump_loop "$1" "$2"
	)
}

# _nbdump_peek FILE OUT 3>OUT: peek's work, for the loops too, with OUT
# open on descriptor 3 for nbdump to write, and opened here for tail to
# read back, once for each look, since a look moves the offset: /dev/stdout,
# named again inside $( ), would be the capture.
_nbdump_peek() {
	{
		# What the shell says of a signal that ended nbdump is captured too.
		_nbdump_err=$({ nbdump "$1" 3>&- 4<&- 5<&-; } 2>&1 >&3) && return 0
		_nbdump_ret=$?
		if [ "$_nbdump_ret" -gt 128 ] && [ "$_nbdump_ret" -lt 255 ]; then
			return "$_nbdump_ret"
		elif [ -n "$_nbdump_err" ]; then
			printf '%s\n' "$_nbdump_err" >&2
			return 1
		elif [ "$(tail -c 43 <&4 5<&-)" = "Normally I'd block, but you told me not to" ]; then
			truncate -s -43 -- "$2"
			return 2
		fi
		# The error's line ends the output.
		tail -n 1 <&5 >&2
		return 1
	} 4<"$2" 5<"$2"
}

# _nbdump_start CALLER: readies a loop's subshell, and fails where the
# caller is gone already. From here on the loop tells its own failures by
# their status, whatever the caller's set -e.
_nbdump_start() {
	set +e
	_nbdump_self=$(exec sh -c 'echo "$PPID"')
	_nbdump_lineage "$1"
}

# _nbdump_scratch: sets _nbdump_chunk to a new file of the loop's own,
# removed when the loop's subshell exits, and when SIGHUP, SIGINT, SIGPIPE
# or SIGTERM ends it, which it then dies of. The traps are set before the
# file is named, and it is made exclusively after, so that a signal at no
# instant leaves it behind: a name taken already is a loop's of this ID
# that was killed, or not ours, and the next is tried.
_nbdump_scratch() {
	_nbdump_chunk=
	trap 'rm -f -- "$_nbdump_chunk"' EXIT
	for _nbdump_sig in HUP INT PIPE TERM; do
		# shellcheck disable=SC2064 # the signal's name, now
		trap "rm -f -- \"\$_nbdump_chunk\"; trap - EXIT $_nbdump_sig; kill -$_nbdump_sig $_nbdump_self" \
			"$_nbdump_sig"
	done
	_nbdump_n=0
	set -C
	until
		_nbdump_chunk=${TMPDIR:-/tmp}/nbdump.$_nbdump_self.$_nbdump_n
		{ command : >"$_nbdump_chunk"; } 2>/dev/null
	do
		if [ "$_nbdump_n" -ge 99 ] || [ ! -e "$_nbdump_chunk" ]; then
			_nbdump_chunk=
			set +C
			echo "nbdump: no scratch file can be made in ${TMPDIR:-/tmp}" >&2
			return 1
		fi
		_nbdump_n=$((_nbdump_n + 1))
	done
	set +C
}

# _nbdump_lineage CALLER: the processes from the loop's subshell up to the
# script's shell, each with its parent, as "PID:PPID ...", for
# _nbdump_alive to check: a process that dies, reaped or not, leaves its
# children to another parent at once. Fails where the script's shell is
# not among the forebears: gone already. Without /proc, CALLER and the
# script's shell are all it can watch, and a zombie passes for alive.
_nbdump_lineage() {
	_nbdump_line=
	_nbdump_pid=$_nbdump_self
	while _nbdump_parent "$_nbdump_pid"; do
		_nbdump_line="$_nbdump_line $_nbdump_pid:$_nbdump_ppid"
		[ "$_nbdump_ppid" != $$ ] || return 0
		_nbdump_pid=$_nbdump_ppid
		[ "$_nbdump_pid" -gt 1 ] || return 1
	done
	[ -z "$_nbdump_line" ] || return 1
	_nbdump_line="kill $1"
}

# _nbdump_parent PID: sets _nbdump_ppid to PID's parent, from /proc.
_nbdump_parent() {
	{ read -r _nbdump_stat <"/proc/$1/stat"; } 2>/dev/null || return 1
	# After the name in parentheses, which may hold anything: state, parent.
	_nbdump_stat=${_nbdump_stat##*) }
	_nbdump_stat=${_nbdump_stat#* }
	_nbdump_ppid=${_nbdump_stat%% *}
}

_nbdump_alive() {
	case $_nbdump_line in
	kill\ *) kill -0 "${_nbdump_line#kill }" 2>/dev/null && kill -0 $$ 2>/dev/null ;;
	*)
		for _nbdump_link in $_nbdump_line; do
			_nbdump_parent "${_nbdump_link%:*}" && [ "$_nbdump_ppid" = "${_nbdump_link#*:}" ] ||
				return 1
		done
		;;
	esac
}

# _nbdump_loop FILE DONE: the rounds of drain (DONE empty) and follow. Each
# round that the caller is still there for peeks at FILE and hands a chunk
# that holds anything to process, without descriptor 9. Then the round
# ends the loop:
#	1	where the peek failed, which it said, or the caller is gone;
#	128 + N	where process died of signal N, as a shell gives it (129
#		to 192), or else where signal N ended nbdump;
#	0	where FILE is at its end, or DONE existed before the peek;
# and any other status of process is its own, and the loop goes on.
_nbdump_loop() {
	while _nbdump_alive; do
		_nbdump_last=
		[ -z "$2" ] || [ ! -e "$2" ] || _nbdump_last=1
		_nbdump_peek "$1" "$_nbdump_chunk" 3>"$_nbdump_chunk"
		_nbdump_ret=$?
		[ "$_nbdump_ret" != 1 ] || return 1
		if [ -s "$_nbdump_chunk" ]; then
			process "$_nbdump_chunk" 9<&-
			_nbdump_st=$?
			[ "$_nbdump_st" -le 128 ] || [ "$_nbdump_st" -gt 192 ] || return "$_nbdump_st"
		fi
		[ "$_nbdump_ret" = 2 ] || return "$_nbdump_ret"
		[ -z "$_nbdump_last" ] || return 0
		sleep "${NBDUMP_INTERVAL:-1}"
	done
	return 1
}
