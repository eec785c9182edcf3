# process, as the manual's example shows a chunk, dies of SIGPIPE once head
# has its lines; the loop ends with it, though its writer goes on.
# limit: 10
#> drain: 1 2 3, status 141
#> follow: three messages, status 141
. "$lib"
. "$loops"
eval "$(manual_line 'process() { cat "$1"; }')"
mkfifo "$fifo"
(seq 1 100000; sleep 30) >"$fifo" 2>/dev/null &
lines=$({ drain "$fifo"; echo $? >status; } | head -n 3 | paste -sd ' ')
echo "drain: $lines, status $(cat status)"
# A FIFO of its own: the first writer is still there.
fifo=$PWD/fifo2
mkfifo "$fifo"
(while :; do message x >"$fifo"; sleep 0.01; done) >/dev/null 2>&1 &
lines=$({ follow "$fifo" done; echo $? >status; } | head -n 3)
[ "$lines" != "$(message x && message x && message x)" ] || lines="three messages"
echo "follow: $lines, status $(cat status)"
