# Whatever the caller's IFS, a strict-mode script's newline and tab among
# them, the loops read, hand on and end as they do in a plain shell.
#> newline and tab: peek 2 [partial], drain 0 all, follow 0 all
#> a colon: peek 2 [partial], drain 0 all, follow 0 all
#> a comma: peek 2 [partial], drain 0 all, follow 0 all
#> a digit: peek 2 [partial], drain 0 all, follow 0 all
#> empty: peek 2 [partial], drain 0 all, follow 0 all
. "$lib"
. "$loops"
(delay=0 && producer) >expected
mkfifo "$fifo" partial
exec 4<>partial
delay=0.01
for ifs in "$(printf '\n\t.')" : "," 1 ""; do
	case $ifs in
	?\	.) name="newline and tab" ifs=${ifs%.} ;;
	:) name="a colon" ;;
	,) name="a comma" ;;
	1) name="a digit" ;;
	*) name=empty ;;
	esac
	printf partial >&4
	: >collected
	producer >"$fifo" &
	line="$name: peek $(IFS=$ifs && peek partial out; echo $?) [$(cat out)]"
	line="$line, drain $(IFS=$ifs && drain "$fifo"; echo $?) $(kept)"
	wait
	: >collected
	rm -f "$fifo.done"
	writer &
	echo "$line, follow $(IFS=$ifs && follow "$fifo" "$fifo.done"; echo $?) $(kept)"
	wait
done
