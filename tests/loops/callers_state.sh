# Whatever the caller's IFS (a strict-mode script's newline and tab among
# them) and whatever options its script runs under, the loops read, hand
# on and end as they do in a plain shell: a trace goes where the caller's
# trace goes, and is never taken for an error.
#> IFS newline and tab: peek 2 [partial], drain 0 all, follow 0 all
#> IFS a colon: peek 2 [partial], drain 0 all, follow 0 all
#> IFS a comma: peek 2 [partial], drain 0 all, follow 0 all
#> IFS a digit: peek 2 [partial], drain 0 all, follow 0 all
#> IFS empty: peek 2 [partial], drain 0 all, follow 0 all
#> set -e: peek 2 [partial], drain 0 all, follow 0 all
#> set -u: peek 2 [partial], drain 0 all, follow 0 all
#> set -x: peek 2 [partial], drain 0 all, follow 0 all
#> set -C: peek 2 [partial], drain 0 all, follow 0 all
#> set -f: peek 2 [partial], drain 0 all, follow 0 all
#> set -a: peek 2 [partial], drain 0 all, follow 0 all
#> set -euxC: peek 2 [partial], drain 0 all, follow 0 all
. "$lib"
. "$loops"
(delay=0 && producer) >expected
mkfifo "$fifo" partial
exec 4<>partial
delay=0.01
# row NAME SETUP: each loop called as a plain command, after SETUP, in a
# shell of its own whose trace goes to a file.
row() {
	printf partial >&4
	: >out
	: >collected
	producer >"$fifo" &
	line="$1: peek $({ eval "$2"; status=0; peek partial out || status=$?; echo "$status"; } 2>>trace)"
	line="$line [$(cat out)], drain $({ eval "$2"; drain "$fifo"; echo "$?"; } 2>>trace) $(kept)"
	wait
	: >collected
	rm -f "$fifo.done"
	writer &
	echo "$line, follow $({ eval "$2"; follow "$fifo" "$fifo.done"; echo "$?"; } 2>>trace) $(kept)"
	wait
}
row "IFS newline and tab" "IFS='$(printf '\n\t')'"
row "IFS a colon" "IFS=:"
row "IFS a comma" "IFS=,"
row "IFS a digit" "IFS=1"
row "IFS empty" "IFS="
for opts in -e -u -x -C -f -a -euxC; do
	row "set $opts" "set $opts"
done
