# Names a caller may well use, set by the caller, a descriptor the loops use
# inside, the caller's traps and options: each stays as it was, and the
# script goes on under set -e. process has the caller's other descriptors.
#> peek: s r c e l p g a t n d i, 9 kept, options eu
#> trap -- 'echo bye' EXIT
#> drain: s r c e l p g a t n d i, 9 kept, options eu
#> trap -- 'echo bye' EXIT
#> follow: s r c e l p g a t n d i, 9 kept, options eu
#> trap -- 'echo bye' EXIT
#> bye
. "$lib"
. "$loops"
set -e
status=s ret=r chunk=c err=e last=l self=p sig=g caller=a st=t n=n dir=d interval=i
exec 9>log 4>seen
process() {
	cat "$1" >>collected
	echo seen >&4
}
trap 'echo bye' EXIT
mkfifo "$fifo"
delay=0.01
show() {
	echo kept >&9
	options
	printf '%s: %s, 9 %s, options %s\n' "$1" "$status $ret $chunk $err $last $self $sig $caller $st $n $dir $interval" \
		"$(grep -q kept log && echo kept || echo lost)" "$opts"
	[ "$1" = peek ] || [ -s seen ] || echo "$1: process did not have the caller's descriptor 4"
	: >seen
	trap
	: >log
}
printf abc >file
peek file out
show peek
producer >"$fifo" &
drain "$fifo"
show drain
writer &
follow "$fifo" "$fifo.done"
show follow
