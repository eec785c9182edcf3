# Without /proc (a chroot, a container), peek still refuses standard
# output's own file, which stat reads from the descriptor itself; drain of
# /dev/stdin, which leads nowhere then, fails to open, as the manual says.
#> peek: status 1, standard output's file kept
#> drain /dev/stdin: status 1
#2> peek: o: standard output's or error's own file; name a file of its own
#2> Open failed
. "$lib"
if [ -z "${hidden-}" ]; then
	[ "$(id -u)" = 0 ] || skip "only root can hide /proc here"
	unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace can be made here"
	hidden=1 exec unshare --mount --propagation private "$shell" "$0"
fi
mount -t tmpfs none /proc 2>/dev/null || skip "no filesystem can be mounted over /proc here"
# A sanitizer's runtime, or an emulator, may need /proc itself.
nbdump /dev/null 2>probe
[ ! -s probe ] || skip "the nbdump under test cannot run without /proc: $(head -n 1 probe)"
. "$loops"
printf partial >file
echo before >o
# shellcheck disable=SC2094 # standard output's own file, on purpose
{ peek file o; } >>o
echo "peek: status $?, standard output's file $([ "$(cat o)" = before ] && echo kept || echo cut)"
echo data | drain /dev/stdin
echo "drain /dev/stdin: status $?"
