# A loop whose directory is taken away while it runs (a cleaner of TMPDIR)
# cannot open its chunk: it says so and returns 1, and does not go on
# without one.
# limit: 10
#> status 1, and it said why
. "$lib"
. "$loops"
mkfifo "$fifo"
holder
(started && rm -rf "${TMPDIR:?}"/*) &
cleaner=$!
drain "$fifo" 2>err
echo "status $?, and it $([ -s err ] && echo said why || echo said nothing)"
wait $cleaner
