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
#
# Each function runs in a subshell of its own, whatever state the caller's
# script is in: the options it needs are set there, every expansion is
# quoted so that no IFS splits it, and every utility is run through
# command, so that a function or alias of the caller's named like it does
# not stand in. nbdump alone is looked up as the caller's shell finds it.

# shellcheck shell=sh
# shellcheck disable=SC2094 # OUT is written, then read back and cut, on purpose

peek() (
	_nbdump_own
	[ "$#" = 2 ] || { command echo "usage: peek FILE OUT" >&2; exit 1; }
	# The notice is cut off OUT's end: a pipe or a terminal could not be
	# cut back, and standard output's own file would be cut under the
	# caller's offset, which the caller's next write would then leave a
	# hole behind.
	if [ -e "$2" ] && [ ! -f "$2" ]; then
		command printf 'peek: %s: not a regular file\n' "$2" >&2
		exit 1
	fi
	# Opened to append first, which leaves it as it was, to be told from
	# standard output's and standard error's own file; then emptied.
	command exec 5>>"$2" || exit 1
	if _nbdump_standard; then
		command printf "peek: %s: standard output's or error's own file; name a file of its own\n" "$2" >&2
		exit 1
	fi
	command exec 3>"$2" 5>&- || exit 1
	_nbdump_peek peek "$1" "$2"
)

drain() {
	# Where /proc is missing, the shell that called it is all a loop
	# can watch: this is its process ID.
	set -- "$(exec sh -c 'echo "$PPID"')" "$@"
	(
		_nbdump_own
		_nbdump_caller=$1
		shift
		[ "$#" = 1 ] || { command echo "usage: drain FILE" >&2; exit 1; }
		_nbdump_ready drain "$_nbdump_caller" || exit 1
		# A read end held across the rounds: between two of them no
		# process would have the FIFO open for reading, and its writer
		# would die by SIGPIPE. It waits here for the first writer, with
		# no file of its own yet.
		if [ -p "$1" ]; then command exec 9<"$1" || exit 1; fi
		_nbdump_scratch drain || exit 1
		_nbdump_loop drain "$1" ""
	)
}

follow() {
	set -- "$(exec sh -c 'echo "$PPID"')" "$@"
	(
		_nbdump_own
		_nbdump_caller=$1
		shift
		if [ "$#" != 2 ]; then
			command echo "usage: follow FIFO DONE" >&2
			exit 1
		elif [ ! -p "$1" ]; then
			command printf 'follow: %s: not a FIFO\n' "$1" >&2
			exit 1
		elif [ -e "$2" ] || [ -L "$2" ]; then
			# Its writers would wait for ever once it returned at once.
			command printf 'follow: %s exists already; remove it\n' "$2" >&2
			exit 1
		fi
		_nbdump_ready follow "$_nbdump_caller" || exit 1
		# Open for writing too, so that no writer waits or dies between
		# two rounds, and none finds the FIFO at its end.
		command exec 9<>"$1" || exit 1
		_nbdump_scratch follow || exit 1
		_nbdump_loop follow "$1" "$2"
	)
}

# _nbdump_own: readies a function's subshell whatever the caller's
# options, and keeps them in _nbdump_opts for process: from here on the
# functions tell their own failures by status, trace nothing, and write
# their own files over.
_nbdump_own() {
	_nbdump_opts=
	for _nbdump_o in a C e f u x; do
		case $- in *"$_nbdump_o"*) _nbdump_opts=$_nbdump_opts$_nbdump_o ;; esac
	done
	set +aCefux
}

# _nbdump_standard 5>FILE: whether FILE is the file that standard output
# or standard error is, by its device and inode, which stat reads from the
# descriptors themselves: without /proc, /dev/stdout leads nowhere, and
# inside $( ) it would be the capture.
_nbdump_standard() {
	{
		_nbdump_id=$(command stat -c '%d:%i' - <&5 2>/dev/null) &&
			{ [ "$_nbdump_id" = "$(command stat -c '%d:%i' - <&6 2>/dev/null)" ] ||
				[ "$_nbdump_id" = "$(command stat -c '%d:%i' - <&7 2>/dev/null)" ]; }
	} 6>&1 7>&2
}

# _nbdump_peek NAME FILE OUT [DIR] 3>OUT: peek's work, for the loops too,
# with OUT open on descriptor 3 for nbdump to write, and opened here for
# tail to read back, once for each look, since a look moves the offset:
# /dev/stdout, named again inside $( ), would be the capture. A loop gives
# its directory, where what nbdump says and what tail finds are kept in
# files, not taken through $( ): bash can hang for ever in one that a ^C
# hits as it starts, and that would leave a loop that no ^C ends.
_nbdump_peek() {
	{
		# What the shell says of a signal that ended nbdump is kept too.
		if [ -n "${4-}" ]; then
			{ nbdump "$2" 3>&- 4<&- 5<&-; } 2>"$4/err" >&3
			_nbdump_ret=$?
			_nbdump_err=
			while IFS= command read -r _nbdump_l || [ -n "$_nbdump_l" ]; do
				_nbdump_err=${_nbdump_err:+$_nbdump_err }$_nbdump_l
			done <"$4/err"
		else
			_nbdump_err=$({ nbdump "$2" 3>&- 4<&- 5<&-; } 2>&1 >&3)
			_nbdump_ret=$?
		fi
		if [ "$_nbdump_ret" = 0 ]; then
			return 0
		elif [ "$_nbdump_ret" -gt 128 ] && [ "$_nbdump_ret" -lt 255 ]; then
			return "$_nbdump_ret"
		elif [ -n "$_nbdump_err" ]; then
			# Write failed: what OUT holds is data, as far as it goes.
			command printf '%s: %s: %s\n' "$1" "$3" "$_nbdump_err" >&2
			return 1
		fi
		if [ -n "${4-}" ]; then
			command tail -c 43 <&4 5<&- >"$4/tail"
			_nbdump_l=
			IFS= command read -r _nbdump_l <"$4/tail"
		else
			_nbdump_l=$(command tail -c 43 <&4 5<&-)
		fi
		if [ "$_nbdump_l" = "Normally I'd block, but you told me not to" ]; then
			command truncate -s -43 -- "$3"
			return 2
		fi
		# The error's line ends the output.
		command tail -n 1 <&5 >&2
		return 1
	} 4<"$3" 5<"$3"
}

# _nbdump_ready NAME CALLER: fails, saying why, where the loop could not
# run: no process to hand chunks to, a pause sleep cannot take, or a
# caller gone already.
_nbdump_ready() {
	if [ "$(command -v process)" != process ]; then
		command printf '%s: no function named process, to hand the chunks to; define it first\n' "$1" >&2
		return 1
	fi
	# Whole seconds, without the zeros that would make them octal, nine
	# digits at most (31 years), and a fraction.
	_nbdump_whole=${NBDUMP_INTERVAL:-1}
	_nbdump_frac=
	case $_nbdump_whole in
	. | *[!0-9.]* | *.*.*) _nbdump_whole=not-a-number ;;
	*.*) _nbdump_frac=${_nbdump_whole#*.} _nbdump_whole=${_nbdump_whole%%.*} ;;
	esac
	while :; do
		case $_nbdump_whole in
		0*) _nbdump_whole=${_nbdump_whole#0} ;;
		*) break ;;
		esac
	done
	case $_nbdump_whole in
	*[!0-9]* | ??????????*)
		command printf '%s: NBDUMP_INTERVAL=%s: not a number of seconds\n' "$1" "$NBDUMP_INTERVAL" >&2
		return 1
		;;
	esac
	_nbdump_self=$(exec sh -c 'echo "$PPID"')
	_nbdump_lineage "$2"
}

# _nbdump_scratch NAME: sets _nbdump_chunk to a file in a directory of the
# loop's own, made as mktemp -d makes one: mode 0700, made anew, never a
# name that was there already, so that nothing another user planted is
# opened and no other user reads a chunk. The directory goes when the
# loop's subshell exits, and when SIGHUP, SIGINT, SIGPIPE or SIGTERM ends
# it, which it then dies of. The traps are set before the directory is
# named, so that a signal at no instant leaves it behind; while mkdir runs,
# the trap removes the name tried only if empty, as a name that was
# there already could be another's.
_nbdump_scratch() {
	_nbdump_dir=
	_nbdump_try=
	_nbdump_sleeper=
	trap _nbdump_clean EXIT
	for _nbdump_sig in HUP INT PIPE TERM; do
		# shellcheck disable=SC2064 # the signal's name, now
		trap "_nbdump_clean; trap - EXIT $_nbdump_sig; command kill -$_nbdump_sig $_nbdump_self" "$_nbdump_sig"
	done
	_nbdump_base=${TMPDIR:-/tmp}
	case $_nbdump_base in /*) ;; *) _nbdump_base=$PWD/$_nbdump_base ;; esac
	_nbdump_n=0
	# No $( ) here either, which a ^C could hang in bash.
	until
		_nbdump_try=$_nbdump_base/nbdump.$_nbdump_self.$_nbdump_n
		command mkdir -m 0700 -- "$_nbdump_try" 2>/dev/null
	do
		if [ "$_nbdump_n" -ge 99 ]; then
			_nbdump_try=
			command printf '%s: no directory of its own can be made in %s: every name is taken\n' "$1" \
				"$_nbdump_base" >&2
			return 1
		elif [ ! -e "$_nbdump_try" ] && [ ! -L "$_nbdump_try" ]; then
			# No name taken: once more, for mkdir to say why, and the loop
			# goes on where that one is made.
			command mkdir -m 0700 -- "$_nbdump_try" && break
			_nbdump_try=
			command printf '%s: no directory of its own can be made in %s\n' "$1" "$_nbdump_base" >&2
			return 1
		fi
		_nbdump_n=$((_nbdump_n + 1))
	done
	_nbdump_dir=$_nbdump_try
	_nbdump_try=
	_nbdump_chunk=$_nbdump_dir/chunk
}

_nbdump_clean() {
	if [ -n "$_nbdump_sleeper" ]; then command kill "$_nbdump_sleeper" 2>/dev/null; fi
	if [ -n "$_nbdump_dir" ]; then
		command rm -rf -- "$_nbdump_dir"
	elif [ -n "$_nbdump_try" ]; then
		command rmdir -- "$_nbdump_try" 2>/dev/null
	fi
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
		_nbdump_line="$_nbdump_line$_nbdump_pid:$_nbdump_ppid "
		[ "$_nbdump_ppid" != "$$" ] || return 0
		_nbdump_pid=$_nbdump_ppid
		[ "$_nbdump_pid" -gt 1 ] || return 1
	done
	[ -z "$_nbdump_line" ] || return 1
	_nbdump_line="kill $1"
}

# _nbdump_parent PID: sets _nbdump_ppid to PID's parent, from /proc.
_nbdump_parent() {
	{ IFS= command read -r _nbdump_stat <"/proc/$1/stat"; } 2>/dev/null || return 1
	# After the name in parentheses, which may hold anything: state, parent.
	_nbdump_stat=${_nbdump_stat##*) }
	_nbdump_stat=${_nbdump_stat#* }
	_nbdump_ppid=${_nbdump_stat%% *}
}

_nbdump_alive() {
	case $_nbdump_line in
	kill\ *)
		command kill -0 "${_nbdump_line#kill }" 2>/dev/null && command kill -0 "$$" 2>/dev/null
		return
		;;
	esac
	_nbdump_links=$_nbdump_line
	while [ -n "$_nbdump_links" ]; do
		_nbdump_link=${_nbdump_links%% *}
		_nbdump_links=${_nbdump_links#* }
		_nbdump_parent "${_nbdump_link%:*}" && [ "$_nbdump_ppid" = "${_nbdump_link#*:}" ] || return 1
	done
}

# _nbdump_pause: NBDUMP_INTERVAL seconds, a second at most at a time,
# since a caller that goes in a pause is seen only between two sleeps.
# Each sleep is waited for, which a trapped signal ends at once. Fails
# where sleep does, or the caller goes.
_nbdump_pause() {
	_nbdump_left=${_nbdump_whole:-0}
	while [ "$_nbdump_left" -gt 0 ]; do
		_nbdump_sleep 1 && _nbdump_alive || return 1
		_nbdump_left=$((_nbdump_left - 1))
	done
	[ -z "$_nbdump_frac" ] || _nbdump_sleep "0.$_nbdump_frac"
}

_nbdump_sleep() {
	command sleep "$1" >/dev/null &
	_nbdump_sleeper=$!
	command wait "$_nbdump_sleeper"
	_nbdump_st=$?
	_nbdump_sleeper=
	[ "$_nbdump_st" = 0 ] && return
	command printf '%s: NBDUMP_INTERVAL=%s: sleep %s failed\n' "$_nbdump_name" "${NBDUMP_INTERVAL:-1}" "$1" >&2
	return 1
}

# _nbdump_loop NAME FILE DONE: the rounds of drain (DONE empty) and
# follow. Each round that the caller is still there for peeks at FILE and
# hands a chunk that holds anything to process, in a subshell of its own
# with the caller's options, standard input from /dev/null and without
# descriptor 9, so that nothing process does reaches the loop and no byte
# of FILE reaches process but through its chunk. Then the round ends the
# loop:
#	1	where the peek failed, which it said, having handed on what a
#		failed write left in the chunk; or the pause failed, or the
#		caller is gone;
#	128 + N	where process died of signal N, as a shell gives it (129
#		to 192), or else where signal N ended nbdump;
#	0	where FILE is at its end, or DONE existed before the peek;
# and any other status of process is its own, and the loop goes on.
_nbdump_loop() {
	_nbdump_name=$1
	while _nbdump_alive; do
		_nbdump_last=
		[ -z "$3" ] || [ ! -e "$3" ] || _nbdump_last=1
		# A chunk that cannot be opened ends the loop, where the failed
		# redirection of a function would pass for the peek's status.
		command : 3>"$_nbdump_chunk" || return 1
		_nbdump_peek "$1" "$2" "$_nbdump_chunk" "$_nbdump_dir" 3>"$_nbdump_chunk"
		_nbdump_ret=$?
		[ "$_nbdump_ret" != 1 ] || [ -n "$_nbdump_err" ] || return 1
		if [ -s "$_nbdump_chunk" ]; then
			(
				[ -z "$_nbdump_opts" ] || set "-$_nbdump_opts"
				process "$_nbdump_chunk"
			) </dev/null 9<&-
			_nbdump_st=$?
			[ "$_nbdump_st" -le 128 ] || [ "$_nbdump_st" -gt 192 ] || return "$_nbdump_st"
		fi
		[ "$_nbdump_ret" = 2 ] || return "$_nbdump_ret"
		[ -z "$_nbdump_last" ] || return 0
		_nbdump_pause || return 1
	done
	return 1
}
