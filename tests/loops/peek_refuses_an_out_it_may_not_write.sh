# An OUT its user may not write is refused with the shell's own word for it,
# status 1, before anything is read, and left as it was.
# as: nobody
#> status 1
#> mine: Permission denied
#> OUT kept, the FIFO still holds: partial
. "$lib"
. "$loops"
mkfifo "$fifo"
exec 4<>"$fifo"
printf partial >&4
echo kept >mine
chmod 0444 mine
peek "$fifo" mine 2>err
echo "status $?"
# Each shell words the failed open its own way, and says it once.
sed -n 's|.*\(mine: Permission denied\)$|\1|p' err
echo "OUT $(cat mine), the FIFO still holds: $(nbdump "$fifo" | head -c 7)"
