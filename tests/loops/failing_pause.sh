# A pause that sleep refuses ends the loop after its first round, with 1
# and a message naming NBDUMP_INTERVAL, never a loop that does not pause.
#> drain: status 1, 1 round
#> follow: status 1, 1 round
#2> drain: NBDUMP_INTERVAL=0.05: sleep 0.05 failed
#2> follow: NBDUMP_INTERVAL=0.05: sleep 0.05 failed
. "$lib"
. "$loops"
count_rounds
mkfifo "$fifo"
holder
# A sleep that fails, as one that takes no fraction does.
mkdir bin
for dir in $(echo "$PATH" | tr : ' '); do
	if [ -x "$dir/false" ]; then ln -s "$dir/false" bin/sleep && break; fi
done
for loop in drain follow; do
	: >rounds
	if [ $loop = drain ]; then PATH=$PWD/bin:$PATH drain "$fifo"; else PATH=$PWD/bin:$PATH follow "$fifo" done; fi
	echo "$loop: status $?, $(wc -l <rounds) round"
done
