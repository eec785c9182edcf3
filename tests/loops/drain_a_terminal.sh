# The manual's drain of a serial line, on a terminal whose keyboard typed
# two lines and then ^D at the start of a line, which ends the file.
# tty: one\ntwo\n^D
#> status 0
#> one
#> two
. "$lib"
. "$loops"
: >collected
eval "$(manual_line 'drain /dev/ttyS0' | sed "s|/dev/ttyS0|$tty|")"
echo "status $?"
cat collected
