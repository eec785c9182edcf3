# A line that hangs up, as a modem does, ends drain as the manual says.
# tty: hang-up
#> status 1
#> collected nothing
#2> Open failed
. "$lib"
. "$loops"
: >collected
eval "$(manual_line 'drain /dev/ttyS0' | sed "s|/dev/ttyS0|$tty|")"
echo "status $?"
[ -s collected ] || echo "collected nothing"
