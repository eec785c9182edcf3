# The loops peek once a round, and pause NBDUMP_INTERVAL seconds between
# two rounds, or 1 where it is not set. follow is told to stop partway
# through a pause, and makes one round more; a loaded machine may make
# fewer rounds, never more.
# limit: 30
#> every 0.2 s, for 1.9 s: 5 to 11 rounds
#> every 1 s by default, for 2.7 s: 3 or 4 rounds
#> every 1.5 s, for 3.6 s: 3 or 4 rounds
#> every 00.1 s, for 0.95 s: 3 to 11 rounds
#> every 0 s, for 1 s: more than 3 rounds
. "$lib"
. "$loops"
count_rounds
mkfifo "$fifo"
# row INTERVAL SECONDS LEAST MOST TEXT
row() {
	: >rounds
	rm -f done
	if [ "$1" = default ]; then unset NBDUMP_INTERVAL; else NBDUMP_INTERVAL=$1; fi
	follow "$fifo" done &
	sleep "$2"
	: >done
	wait $!
	n=$(wc -l <rounds)
	if [ "$n" -ge "$3" ] && [ "$n" -le "$4" ]; then echo "$5"; else echo "$5: $n rounds"; fi
}
row 0.2 1.9 5 11 "every 0.2 s, for 1.9 s: 5 to 11 rounds"
row default 2.7 3 4 "every 1 s by default, for 2.7 s: 3 or 4 rounds"
row 1.5 3.6 3 4 "every 1.5 s, for 3.6 s: 3 or 4 rounds"
row 00.1 0.95 3 11 "every 00.1 s, for 0.95 s: 3 to 11 rounds"
row 0 1 4 1000000 "every 0 s, for 1 s: more than 3 rounds"
