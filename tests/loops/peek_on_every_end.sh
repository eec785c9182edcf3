# peek on each end nbdump has, plain and under set -e, called as the
# manual says a caller tests it: OUT holds the data alone (a newline shown
# as ~), or the error's line, which it also says on standard error.
#> a regular file: status 0, out [abc]
#> a FIFO with no writer: status 0, out []
#> a FIFO with data and its writer: status 2, out [partial]
#> a FIFO whose data ends like the notice: status 2, out [block~]
#> an OUT that starts with -: status 2, out [partial]
#> a missing file: status 1, out [Open failed~]
#> a directory: status 1, out [Another read error~]
#> set -e, a regular file: status 0, out [abc]
#> set -e, a FIFO with no writer: status 0, out []
#> set -e, a FIFO with data and its writer: status 2, out [partial]
#> set -e, a FIFO whose data ends like the notice: status 2, out [block~]
#> set -e, an OUT that starts with -: status 2, out [partial]
#> set -e, a missing file: status 1, out [Open failed~]
#> set -e, a directory: status 1, out [Another read error~]
#2> Open failed
#2> Another read error
#2> Open failed
#2> Another read error
. "$lib"
. "$loops"
printf abc >file
# row NAME DATA: peeks at $fifo, a FIFO that holds DATA and its writer
# where DATA is given, into out.
row() {
	if [ $# = 2 ]; then
		rm -f "$fifo" && mkfifo "$fifo" && exec 4<>"$fifo" && printf %b "$2" >&4
	fi
	status=0
	example 'peek "$fifo" out' || status=$?
	echo "$1: status $status, out [$(tr '\n' '~' <out)]"
	exec 4>&-
}
for errexit in "" "set -e, "; do
	(
		[ -z "$errexit" ] || set -e
		fifo=./file row "${errexit}a regular file"
		rm -f "$fifo" && mkfifo "$fifo" && row "${errexit}a FIFO with no writer"
		row "${errexit}a FIFO with data and its writer" partial
		row "${errexit}a FIFO whose data ends like the notice" 'block\n'
		rm -f "$fifo" && mkfifo "$fifo" && exec 4<>"$fifo" && printf partial >&4
		status=0
		peek "$fifo" -n || status=$?
		echo "${errexit}an OUT that starts with -: status $status, out [$(cat ./-n)]"
		fifo=missing row "${errexit}a missing file"
		fifo=. row "${errexit}a directory"
	)
done
