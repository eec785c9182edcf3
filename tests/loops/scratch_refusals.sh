# Where no directory of its own can be made in TMPDIR, a loop says so,
# naming the directory, and returns 1, having read nothing.
#> drain, a TMPDIR that does not exist: status 1
#> follow, a TMPDIR that is a file: status 1
#> the FIFO still holds: partial
#2> mkdir: cannot create directory 'PWD/missing/nbdump.PID.0': No such file or directory
#2> drain: no directory of its own can be made in PWD/missing
#2> mkdir: cannot create directory 'PWD/file/nbdump.PID.0': Not a directory
#2> follow: no directory of its own can be made in PWD/file
. "$lib"
. "$loops"
case $PWD in *"
"*) skip "the working directory's path holds a newline, which mkdir's message quotes" ;;
esac
mkfifo "$fifo"
exec 4<>"$fifo"
printf partial >&4
: >file
TMPDIR=$PWD/missing drain "$fifo" 2>>err
echo "drain, a TMPDIR that does not exist: status $?"
TMPDIR=$PWD/file follow "$fifo" done 2>>err
echo "follow, a TMPDIR that is a file: status $?"
sed "s|$PWD|PWD|g; s|nbdump\.[0-9]*\.0|nbdump.PID.0|" err >&2
echo "the FIFO still holds: $(nbdump "$fifo" | head -c 7)"
