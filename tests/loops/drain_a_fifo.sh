# The manual's drain of a FIFO whose one writer holds it open, plain and
# under set -e, from writers faster and slower than the loop's pause.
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
		producer >"$fifo" &
		(
			[ "$errexit" = plain ] || set -e
			example 'drain "$fifo"'
			echo "$errexit, a write every $delay s: status $?, $(kept)"
		)
		wait
	done
done
