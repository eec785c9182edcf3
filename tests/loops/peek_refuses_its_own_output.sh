# peek refuses, before it reads anything, the file that standard output or
# standard error is, named as any file, with or without /proc: it would cut
# that file under the caller's offset. The FIFO keeps what it did not take.
#> standard output's: status 1
#> standard error's: status 1
#> partial
#2> peek: o: standard output's or error's own file; name a file of its own
#2> peek: e: standard output's or error's own file; name a file of its own
. "$lib"
. "$loops"
mkfifo "$fifo"
exec 4<>"$fifo"
printf partial >&4
# row NAME OUT, with standard output to o and error to e, which must keep
# what the caller wrote, with no hole after it.
row() {
	echo before >o
	: >e
	{ peek "$fifo" "$2"; } >>o 2>>e
	echo "$1: status $?"
	[ "$(cat o)" = before ] || echo "standard output's file became: $(od -c o)"
	cat e >&2
}
row "standard output's" o
row "standard error's" e
nbdump "$fifo" | head -c 7 && echo
