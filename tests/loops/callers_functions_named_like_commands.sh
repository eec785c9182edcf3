# A caller's functions, and aliases where the shell expands them, named like
# each command the loops run: none stands in for it.
#> peek 2 [partial], drain 0 all, follow 0 all
#> the caller's functions and aliases were not called
. "$lib"
(delay=0 && producer) >expected
# shellcheck disable=SC3044 # bash expands aliases in a script only when told to
[ "$shell" != bash ] || shopt -s expand_aliases
for name in cat echo kill mkdir printf read rm rmdir sh sleep stat tail truncate wait; do
	eval "$name() { command echo \"the caller's function $name\" >>calls; return 1; }"
	# shellcheck disable=SC2139 # the name, now
	alias "$name=command echo \"the caller's alias $name\" >>calls; false"
done
. "$loops"
command mkfifo "$fifo" partial
exec 4<>partial
command printf partial >&4
process() { command cat "$1" >>collected; }
# The writers run in shells of their own, which know none of these names.
writers() { "$shell" -c '. "$lib"; delay=0.01; '"$1" ; }
status=0
peek partial out || status=$?
line="peek $status [$(command cat out)]"
writers producer >"$fifo" &
drain "$fifo"
line="$line, drain $?"
command wait
mv collected drained
writers writer &
follow "$fifo" "$fifo.done"
line="$line, follow $?"
command wait
unalias -a
unset -f cat echo kill mkdir printf read rm rmdir sh sleep stat tail truncate wait
mv collected followed
echo "$line" | sed "s/drain 0/drain 0 $(cmp -s drained expected && echo all || echo some)/; s/follow 0$/follow 0 $(cmp -s followed expected && echo all || echo some)/"
[ -s calls ] && cat calls || echo "the caller's functions and aliases were not called"
