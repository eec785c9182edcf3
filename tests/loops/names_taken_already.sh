# A name in TMPDIR that is taken already, by anything (a FIFO that no one
# reads, a link, a directory, a file, a link to nothing), is passed over
# for the next: the loop opens none of them, and hands the data on.
# limit: 20
#> status 0, all
#> nothing there before was touched
. "$lib"
. "$loops"
need_proc
printf data >expected
mkfifo "$fifo"
drain "$fifo" &
job=$!
loop=$(waiting $job)
mkdir "$TMPDIR/other"
mkfifo "$TMPDIR/nbdump.$loop.0"
ln -s "$TMPDIR/other" "$TMPDIR/nbdump.$loop.1"
mkdir "$TMPDIR/nbdump.$loop.2"
: >"$TMPDIR/nbdump.$loop.3"
ln -s "$TMPDIR/nowhere" "$TMPDIR/nbdump.$loop.4"
printf data >"$fifo"
wait $job
echo "status $?, $(kept)"
if [ -p "$TMPDIR/nbdump.$loop.0" ] && [ -z "$(ls -A "$TMPDIR/other")" ] &&
	[ -z "$(ls -A "$TMPDIR/nbdump.$loop.2")" ] &&
	[ ! -s "$TMPDIR/nbdump.$loop.3" ] && [ ! -e "$TMPDIR/nowhere" ]; then
	echo "nothing there before was touched"
else
	ls -lR "$TMPDIR"
fi
rm -rf "${TMPDIR:?}"/*
