# The manual's bound, as written: a source that never runs dry, and a
# writer faster than the tool, each end within it, and leave no chunk. The
# loop ends by the limit, 153, or, where head has left, by the SIGPIPE that
# ends process: 141.
# limit: 20
#> /dev/zero: 1048576, status 141
#> /dev/zero, no head: status 153
#> yes into a FIFO: 1048576, status 141
. "$lib"
. "$loops"
eval "$(manual_line 'process() { cat "$1"; }')"
bound=$(manual_line '(ulimit -f 4096; drain /dev/zero)')
with_status=$(echo "$bound" | sed 's/^\((.*)\) |/{ \1; echo $? >status; } |/')
[ "$with_status" != "$bound" ] || echo "the manual's bound is not a subshell into head: $bound"
eval "$with_status"
echo "/dev/zero: $(wc -c <sample), status $(cat status)"
(ulimit -f 4096; drain /dev/zero) >/dev/null
echo "/dev/zero, no head: status $?"
mkfifo "$fifo"
yes >"$fifo" 2>/dev/null &
eval "$(echo "$with_status" | sed 's|/dev/zero|"$fifo"|')"
echo "yes into a FIFO: $(wc -c <sample), status $(cat status)"
wait
