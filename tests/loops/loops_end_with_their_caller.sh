# The caller killed: a loop in the background (kill $! ends the job's
# shell, not the loop's subshell below it), a script that runs one, alone
# or in $( ), a loop in a pause of an hour. Once the loop has had a round,
# or a second of its pause, to see it, it must be gone, holding the
# script's output no more.
# limit: 20
#> drain in the background: status 143
#> follow in the background: status 129
#> a script that runs drain: status 143
#> a script that runs drain in $( ): status 143
#> drain in the background, in a pause of an hour: status 143
#> follow in the background, in a pause of an hour: status 143
. "$lib"
. "$loops"
mkfifo "$fifo"
script="\"\$shell\" -c '. \"\$lib\"; . \"\$loops\"; "
# row NAME SIGNAL CALL: CALL sets job to the caller to kill; the status is
# the caller's, as wait gives it.
row() {
	eval "$3"
	started
	{ kill -s "$2" "$job" && wait "$job"; } 2>/dev/null
	echo "$1: status $?"
	i=0
	while [ -n "$(left)" ] && [ $i -lt 100 ]; do sleep 0.02 && i=$((i + 1)); done
	[ -z "$(left)" ] || echo "$1: the loop outlived its caller"
}
holder
row "drain in the background" TERM 'drain "$fifo" & job=$!'
row "follow in the background" HUP 'follow "$fifo" done & job=$!'
row "a script that runs drain" TERM "$script"'drain "$fifo"'"' & job=\$!"
row 'a script that runs drain in $( )' TERM "$script"'x=$(drain "$fifo")'"' & job=\$!"
NBDUMP_INTERVAL=3600
row "drain in the background, in a pause of an hour" TERM 'drain "$fifo" & job=$!'
row "follow in the background, in a pause of an hour" TERM 'follow "$fifo" done & job=$!'
