# A hangup, an interrupt, a broken pipe or a termination signal sent to the
# loop's process group, as a terminal, ^C, a reader gone or a service
# manager sends it, ends the loop as it ends a plain command: it dies of it,
# and leaves nothing. The caller here traps each, and goes on.
#> drain, HUP: status 129
#> drain, INT: status 130
#> drain, PIPE: status 141
#> drain, TERM: status 143
#> follow, HUP: status 129
#> follow, INT: status 130
#> follow, PIPE: status 141
#> follow, TERM: status 143
. "$lib"
. "$loops"
mkfifo "$fifo"
for loop in drain follow; do
	for sig in HUP INT PIPE TERM; do
		trap : "$sig"
		[ $loop = follow ] || holder
		# kill's 0 is the whole group: this script, the loop, what it runs.
		(started && sleep 0.2 && kill -s "$sig" 0) >/dev/null 2>&1 &
		# What the shell says of a command a signal ended is its own.
		if [ $loop = drain ]; then drain "$fifo"; else follow "$fifo" done; fi 2>/dev/null
		echo "$loop, $sig: status $?"
		gone
		trap - "$sig"
	done
done
