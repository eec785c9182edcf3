# A loop tells that its caller is gone by its own parent, or the caller's,
# changing, which a dead caller's children do at once, reaped or not;
# without /proc it cannot see that. A loop that finds its caller gone
# returns 1, to whoever is left to see it.
# limit: 20
#> a script that runs a pipeline into drain: status 143, the loop's 1
#> a caller that is never reaped: status 127
. "$lib"
. "$loops"
need_proc
mkfifo "$fifo"
holder
# The script's pipeline runs drain in a subshell of its own, which outlives
# the script and says what the loop returned.
"$shell" -c '. "$lib"; . "$loops"; (message 1; exec sleep 30) 2>/dev/null | { drain /dev/stdin; echo $? >loop; }' &
job=$!
started
{ kill "$job" && wait "$job"; } 2>/dev/null
status=$?
i=0
until [ -s loop ] || [ $i -ge 100 ]; do sleep 0.02 && i=$((i + 1)); done
echo "a script that runs a pipeline into drain: status $status, the loop's $(cat loop 2>/dev/null)"
gone
# The job's shell dies, and the shell above it, which has become sleep,
# never reaps it: wait knows no such job.
"$shell" -c '. "$lib"; . "$loops"; drain "$fifo" & echo $! >job; exec sleep 30 >/dev/null 2>&1' &
until [ -s job ]; do sleep 0.01; done
job=$(cat job)
started
{ kill "$job" && wait "$job"; } 2>/dev/null
echo "a caller that is never reaped: status $?"
gone
