# Each call the loops cannot carry out is refused at once: status 1, the
# message on standard error, nothing read from the FIFO, nothing made, and
# the script goes on. A FIFO holds data and a writer throughout.
#> drain, a missing file: status 1
#> drain, a directory: status 1
#> drain's FIFO line, a missing FIFO: status 1
#> follow, a missing file: status 1
#> follow, a directory: status 1
#> follow, a regular file: status 1
#> peek, OUT left out: status 1
#> peek, three operands: status 1
#> peek, a FIFO as OUT: status 1
#> peek, a directory as OUT: status 1
#> drain, FILE left out: status 1
#> drain, two operands: status 1
#> follow, DONE left out: status 1
#> follow, three operands: status 1
#> follow, a DONE left from an earlier run: status 1
#> follow, a DONE that is a dangling link: status 1
#> drain, no process: status 1
#> follow, no process: status 1
#> drain, NBDUMP_INTERVAL=abc: status 1
#> drain, NBDUMP_INTERVAL=-1: status 1
#> follow, NBDUMP_INTERVAL=1 2: status 1
#> follow, NBDUMP_INTERVAL=inf: status 1
#> drain, NBDUMP_INTERVAL=1.2.3: status 1
#> drain, NBDUMP_INTERVAL=.: status 1
#> drain, NBDUMP_INTERVAL=1e3: status 1
#> drain, NBDUMP_INTERVAL=1234567890: status 1
#> the FIFO still holds: partial
#2> Open failed
#2> Another read error
#2> Open failed
#2> follow: missing: not a FIFO
#2> follow: .: not a FIFO
#2> follow: file: not a FIFO
#2> usage: peek FILE OUT
#2> usage: peek FILE OUT
#2> peek: outfifo: not a regular file
#2> peek: outdir: not a regular file
#2> usage: drain FILE
#2> usage: drain FILE
#2> usage: follow FIFO DONE
#2> usage: follow FIFO DONE
#2> follow: done exists already; remove it
#2> follow: link exists already; remove it
#2> drain: no function named process, to hand the chunks to; define it first
#2> follow: no function named process, to hand the chunks to; define it first
#2> drain: NBDUMP_INTERVAL=abc: not a number of seconds
#2> drain: NBDUMP_INTERVAL=-1: not a number of seconds
#2> follow: NBDUMP_INTERVAL=1 2: not a number of seconds
#2> follow: NBDUMP_INTERVAL=inf: not a number of seconds
#2> drain: NBDUMP_INTERVAL=1.2.3: not a number of seconds
#2> drain: NBDUMP_INTERVAL=.: not a number of seconds
#2> drain: NBDUMP_INTERVAL=1e3: not a number of seconds
#2> drain: NBDUMP_INTERVAL=1234567890: not a number of seconds
. "$lib"
. "$loops"
printf data >file
mkfifo "$fifo" outfifo
mkdir outdir
: >done
ln -s nowhere link
exec 4<>"$fifo"
printf partial >&4
before=$(ls -A . "$TMPDIR")
# row NAME CALL...: the call must fail with 1, and leave all as it was.
row() {
	_name=$1
	shift
	"$@"
	echo "$_name: status $?"
	[ "$(ls -A . "$TMPDIR")" = "$before" ] || ls -A . "$TMPDIR"
}
row "drain, a missing file" drain missing
row "drain, a directory" drain .
fifo=missing row "drain's FIFO line, a missing FIFO" example 'drain "$fifo"'
row "follow, a missing file" follow missing done2
row "follow, a directory" follow . done2
row "follow, a regular file" follow file done2
row "peek, OUT left out" peek file
row "peek, three operands" peek file out extra
row "peek, a FIFO as OUT" peek file outfifo
row "peek, a directory as OUT" peek file outdir
row "drain, FILE left out" drain
row "drain, two operands" drain "$fifo" extra
row "follow, DONE left out" follow "$fifo"
row "follow, three operands" follow "$fifo" done2 extra
# Its writers would wait for ever once it returned at once.
row "follow, a DONE left from an earlier run" follow "$fifo" done
row "follow, a DONE that is a dangling link" follow "$fifo" link
# A chunk handed to no process would be lost; the FIFO keeps it.
(
	unset -f process
	row "drain, no process" drain "$fifo"
	row "follow, no process" follow "$fifo" done2
)
for interval in abc -1 "1 2" inf 1.2.3 . 1e3 1234567890; do
	case $interval in *" "* | inf) loop=follow ;; *) loop=drain ;; esac
	if [ $loop = follow ]; then
		NBDUMP_INTERVAL=$interval row "$loop, NBDUMP_INTERVAL=$interval" follow "$fifo" done2
	else
		NBDUMP_INTERVAL=$interval row "$loop, NBDUMP_INTERVAL=$interval" drain "$fifo"
	fi
done
echo "the FIFO still holds: $(nbdump "$fifo" | head -c 7)"
