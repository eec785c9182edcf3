# A signal at instants half a millisecond apart, then a millisecond, from
# the loop's start, as its directory is named and made, through its first
# rounds, HUP, PIPE and TERM in turn: the loop dies of it each time, and
# leaves nothing. SIGINT is sent at rest alone, to the whole group: bash
# 5.2 can spin for ever in its own handler of one that comes as it waits
# for a subshell that the same SIGINT ends, a fault of the shell's that no
# loop can undo.
# limit: 60
. "$lib"
mkfifo "$fifo"
holder
for loop in 'drain "$fifo"' 'follow "$fifo" done'; do
	n=0
	for s in $(seq 0.0005 0.0005 0.01) $(seq 0.011 0.001 0.06); do
		set -- HUP PIPE TERM
		shift $((n % 3))
		n=$((n + 1))
		# timeout returns once the shell it started has gone, and the loop
		# below it may still be removing its directory: cat ends once the
		# loop, which holds its standard output, has gone too.
		{
			timeout -s "$1" "$s" "$shell" -c ". \"\$lib\"; . \"\$loops\"; $loop" 2>/dev/null
			echo $? >status
		} | cat
		[ "$(cat status)" = 124 ] || echo "$loop, SIG$1 at $s s: status $(cat status)"
		[ -z "$(left)" ] || { echo "$loop, SIG$1 at $s s: $(left) left"; rm -rf "${TMPDIR:?}"/*; }
	done
done
