# peek refuses /dev/stdout and /dev/stderr where they are files, and
# /dev/stdout where it is a pipe, which could not be cut back to the data.
#> /dev/stdout, a file: status 1
#> /dev/stderr, a file: status 1
#> /dev/stdout, a pipe: status 1
#> partial
#2> peek: /dev/stdout: standard output's or error's own file; name a file of its own
#2> peek: /dev/stderr: standard output's or error's own file; name a file of its own
#2> peek: /dev/stdout: not a regular file
. "$lib"
. "$loops"
need_proc
mkfifo "$fifo"
exec 4<>"$fifo"
printf partial >&4
for out in /dev/stdout /dev/stderr; do
	echo before >o
	{ peek "$fifo" "$out"; } >>o 2>>o
	echo "$out, a file: status $?"
	sed 1d o >&2
done
{ peek "$fifo" /dev/stdout; echo "/dev/stdout, a pipe: status $?" >&3; } 3>&1 | cat
nbdump "$fifo" | head -c 7 && echo
