# The manual's drain of a FIFO whose one writer holds it open, and its
# follow of one whose writers open it for each message and then say they
# are done, plain and under set -e, from writers faster and slower than
# the loop's pause: process is handed every byte, and no chunk that holds
# nothing.
#> drain, plain, a write every 0.01 s: status 0, all
#> drain, plain, a write every 0.08 s: status 0, all
#> drain, set -e, a write every 0.01 s: status 0, all
#> drain, set -e, a write every 0.08 s: status 0, all
#> follow, plain, a write every 0.01 s: status 0, all
#> follow, plain, a write every 0.08 s: status 0, all
#> follow, set -e, a write every 0.01 s: status 0, all
#> follow, set -e, a write every 0.08 s: status 0, all
. "$lib"
. "$loops"
(delay=0 && producer) >expected
mkfifo "$fifo"
for loop in drain follow; do
	for errexit in plain "set -e"; do
		for delay in 0.01 0.08; do
			: >collected
			rm -f "$fifo.done"
			if [ $loop = drain ]; then producer >"$fifo" & else writer & fi
			(
				[ "$errexit" = plain ] || set -e
				if [ $loop = drain ]; then example 'drain "$fifo"'; else example 'follow "$fifo" '; fi
				echo "$loop, $errexit, a write every $delay s: status $?, $(kept)"
			)
			wait
		done
	done
done
