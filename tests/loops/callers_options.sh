# Whatever options the caller's script runs under, the loops read, hand on
# and end as they do in a plain shell: a trace goes where the caller's
# trace goes, and is never taken for an error.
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
for opts in -e -u -x -C -f -a -euxC; do
	printf partial >&4
	: >out
	: >collected
	producer >"$fifo" &
	# shellcheck disable=SC2086 # the options, as words
	line="set $opts: peek $({ set $opts; status=0; peek partial out || status=$?; echo $status; } 2>>trace) [$(cat out)]"
	# shellcheck disable=SC2086
	line="$line, drain $({ set $opts; drain "$fifo"; echo $?; } 2>>trace) $(kept)"
	wait
	: >collected
	rm -f "$fifo.done"
	writer &
	# shellcheck disable=SC2086
	echo "$line, follow $({ set $opts; follow "$fifo" "$fifo.done"; echo $?; } 2>>trace) $(kept)"
	wait
done
