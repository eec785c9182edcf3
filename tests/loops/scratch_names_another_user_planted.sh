# Another user plants, in a shared TMPDIR, each kind of name at the names
# the loop would try first: a FIFO that no one reads, a link to a directory
# of theirs, a directory and a file of theirs. The loop opens none of them,
# makes a directory of its own that no other user can enter whatever the
# caller's umask, and hands the data on.
# limit: 20
#> status 0, all
#> the loop's directory: drwx------, uid 65534 read no chunk
#> nothing planted was touched
. "$lib"
. "$loops"
need_another_user
need_proc
umask 000
printf private-data >expected
mkfifo -m 0600 "$fifo"
process() {
	cat "$1" >>collected
	if as_nobody cat "$1" >/dev/null 2>&1; then echo "uid 65534 read a chunk" >>said; fi
	stat -c %A "${1%/*}" >>said
}
drain "$fifo" &
job=$!
loop=$(waiting $job)
as_nobody mkdir "$TMPDIR/theirs"
as_nobody mkfifo "$TMPDIR/nbdump.$loop.0"
as_nobody ln -s "$TMPDIR/theirs" "$TMPDIR/nbdump.$loop.1"
as_nobody mkdir "$TMPDIR/nbdump.$loop.2"
as_nobody sh -c ': > "$1"' sh "$TMPDIR/nbdump.$loop.3"
printf private-data >"$fifo"
wait $job
echo "status $?, $(kept)"
grep -q "read a chunk" said && read="uid 65534 read a chunk" || read="uid 65534 read no chunk"
echo "the loop's directory: $(grep -v "read a chunk" said | sort -u), $read"
if [ -p "$TMPDIR/nbdump.$loop.0" ] && [ -z "$(ls -A "$TMPDIR/theirs")" ] &&
	[ -z "$(ls -A "$TMPDIR/nbdump.$loop.2")" ] &&
	[ ! -s "$TMPDIR/nbdump.$loop.3" ]; then
	echo "nothing planted was touched"
else
	ls -lR "$TMPDIR"
fi
rm -rf "${TMPDIR:?}"/*
