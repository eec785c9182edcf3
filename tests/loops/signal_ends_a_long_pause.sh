# A signal sent to the loop alone, in a pause of an hour, ends it at once:
# it dies of it, and leaves nothing, not even a process that holds its
# standard error.
#> drain, HUP: status 129
#> drain, PIPE: status 141
#> drain, TERM: status 143
#> follow, HUP: status 129
#> follow, PIPE: status 141
#> follow, TERM: status 143
#> drain, a pause of 08 s, TERM after its first second: status 143
. "$lib"
. "$loops"
need_proc
mkfifo "$fifo"
NBDUMP_INTERVAL=3600
for loop in drain follow; do
	for sig in HUP PIPE TERM; do
		[ $loop = follow ] || holder
		# What the job's shell says of the loop a signal ended is its own.
		if [ $loop = drain ]; then drain "$fifo" 2>"$PWD/err" & else follow "$fifo" done 2>"$PWD/err" & fi
		job=$!
		started
		sleep 0.1
		# The job's shell called the loop, which runs in a subshell below it.
		kill -s "$sig" "$(children $job)"
		ends_within 5 $job || echo "$loop, $sig: the loop still runs after half a second"
		# What the shell says of a job a signal ended is its own.
		{ wait $job; } 2>/dev/null
		echo "$loop, $sig: status $?"
		[ -z "$(holders "$PWD/err")" ] || echo "$loop, $sig: $(holders "$PWD/err") outlived the loop"
		gone
	done
done
# Eight seconds, written as the octal number that it is not.
NBDUMP_INTERVAL=08
holder
drain "$fifo" 2>"$PWD/err" &
job=$!
started
sleep 1.3
kill -s TERM "$(children $job)"
{ wait $job; } 2>/dev/null
echo "drain, a pause of 08 s, TERM after its first second: status $?"
gone
