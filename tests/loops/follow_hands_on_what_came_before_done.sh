# What a writer wrote before it made DONE is handed on, though DONE came
# while the round peeked: follow looks for DONE before its peek, and makes
# one more round once it is there.
#> status 0, all
. "$lib"
. "$loops"
mkfifo "$fifo"
nbdump() {
	tested_nbdump "$@"
	set -- $?
	# Once, after the first peek has read: the last message, then DONE.
	if [ ! -e said ]; then
		: >said
		message last >"$fifo"
		: >done
	fi
	return "$1"
}
message last >expected
follow "$fifo" done
echo "status $?, $(kept)"
