# Any status of process but a signal's, as a shell gives it (129 to 192),
# is its own, and the loop goes on; one of those ends the loop with it,
# whether process died of the signal or exited with it.
#> process exits 1: status 0, all
#> process exits 128: status 0, all
#> process exits 193: status 0, all
#> process exits 200: status 0, all
#> process exits 255: status 0, all
#> process exits 129: status 129, some
#> process exits 141: status 141, some
#> process exits 192: status 192, some
. "$lib"
. "$loops"
(delay=0 && producer) >expected
mkfifo "$fifo"
delay=0.08
for st in 1 128 193 200 255 129 141 192; do
	: >collected
	process() {
		cat "$1" >>collected
		return "$st"
	}
	producer >"$fifo" &
	drain "$fifo"
	status=$?
	wait
	cmp -s collected expected && all=all || all=some
	echo "process exits $st: status $status, $all"
done
