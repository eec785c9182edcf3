# Where the chunk cannot be written (a full disk; here a file-size limit
# whose signal is ignored), what reached it is handed on, and the loop
# ends with 1, naming the file and so its directory.
#> status 1, handed on: as much as the limit lets through
#2> drain: TMPDIR/nbdump.PID.N/chunk: Write failed
. "$lib"
. "$loops"
head -c 100000 /dev/zero >big
"$shell" -c 'ulimit -f 8; head -c 100000 /dev/zero > limit; :' 2>/dev/null
mkfifo "$fifo"
process() { cat "$1" >/dev/null && wc -c <"$1" >>sizes; }
(cat big && exec sleep 30) >"$fifo" &
(trap '' XFSZ; ulimit -f 8; drain "$fifo") 2>err
status=$?
if [ "$(cat sizes 2>/dev/null)" = "$(wc -c <limit)" ]; then
	echo "status $status, handed on: as much as the limit lets through"
else
	echo "status $status, handed on: $(cat sizes 2>/dev/null) bytes of $(wc -c <limit)"
fi
# The directory, whatever its path holds, and the loop's ID, as they stand.
said=$(cat err)
rest=${said#"drain: $TMPDIR/nbdump."}
[ "$rest" = "$said" ] || said="drain: TMPDIR/nbdump.PID.N/${rest#*/}"
echo "$said" >&2
