# Before a FIFO's first writer, drain waits in its open of it, with no file
# of its own; its caller killed meanwhile, it ends as the writer comes, and
# leaves nothing running: the run would not end while it held the script's
# output.
# limit: 10
#> status 143
. "$lib"
. "$loops"
mkfifo "$fifo"
drain "$fifo" &
job=$!
sleep 0.3
left
{ kill $job && wait $job; } 2>/dev/null
echo "status $?"
(exec 8>"$fifo" && sleep 0.3)
