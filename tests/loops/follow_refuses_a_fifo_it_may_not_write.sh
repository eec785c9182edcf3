# follow holds its FIFO open for writing too: a FIFO its user may read but
# not write is refused, with the shell's own word for it, and nothing made.
# as: nobody
#> status 1
#> fifo: Permission denied
. "$lib"
. "$loops"
mkfifo "$fifo" && chmod 0444 "$fifo"
follow "$fifo" done 2>err
echo "status $?"
# Each shell words the failed open its own way.
sed -n 's|.*/\(fifo: Permission denied\)$|\1|p' err
[ ! -e done ] || echo "done made"
