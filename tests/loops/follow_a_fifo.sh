# The manual's follow of a FIFO whose writers open it for each message and
# then say they are done, plain and under set -e, from writers faster and
# slower than the loop's pause.
#> plain, a write every 0.01 s: status 0, all
#> plain, a write every 0.08 s: status 0, all
#> set -e, a write every 0.01 s: status 0, all
#> set -e, a write every 0.08 s: status 0, all
. "$lib"
. "$loops"
(delay=0 && producer) >expected
mkfifo "$fifo"
for errexit in plain "set -e"; do
	for delay in 0.01 0.08; do
		: >collected
		rm -f "$fifo.done"
		writer &
		(
			[ "$errexit" = plain ] || set -e
			example 'follow "$fifo" '
			echo "$errexit, a write every $delay s: status $?, $(kept)"
		)
		wait
	done
done
