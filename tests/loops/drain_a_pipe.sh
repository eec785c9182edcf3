# The manual's pipe into drain, plain and under set -e, from writers faster
# and slower than the loop's pause: process is handed every byte, and no
# chunk that holds nothing.
#> plain, a write every 0.01 s: status 0, all
#> plain, a write every 0.08 s: status 0, all
#> set -e, a write every 0.01 s: status 0, all
#> set -e, a write every 0.08 s: status 0, all
. "$lib"
. "$loops"
need_proc
(delay=0 && producer) >expected
for errexit in plain "set -e"; do
	for delay in 0.01 0.08; do
		: >collected
		(
			[ "$errexit" = plain ] || set -e
			example 'producer | drain /dev/stdin'
			echo "$errexit, a write every $delay s: status $?, $(kept)"
		)
	done
done
