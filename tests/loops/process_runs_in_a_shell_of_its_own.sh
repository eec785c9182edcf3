# Whatever process does to its own shell (cd, set, IFS, traps, exit, a
# failure under the caller's set -u), the loop reads, hands on and ends as
# the manual says; FILE named relative to the caller's directory, and a
# relative TMPDIR, still lead where they did. process runs with the
# caller's options, and what it sets is gone with its chunk.
#> cd /: status 0, all
#> set -Cefux: status 0, all
#> IFS=/: status 0, all
#> a trap on EXIT and TERM: status 0, all
#> exit 3: status 0, all
#> an unset variable under the caller's set -u: status 0, all
#> the caller's options: eu, a variable set last time: none
. "$lib"
. "$loops"
(delay=0 && producer) >expected
mkfifo fifo
mkdir "relative dir"
keep() { cat "$1" >>"$here/collected"; }
here=$PWD
delay=0.01
for row in "cd /" "set -Cefux" "IFS=/" "a trap on EXIT and TERM" "exit 3" \
	"an unset variable under the caller's set -u"; do
	: >collected
	case $row in
	cd*) process() { cd / && keep "$1"; } ;;
	set*) process() { keep "$1" && set -Cefux 2>/dev/null; } ;;
	IFS*) process() { keep "$1" && IFS=/; } ;;
	*trap*) process() { keep "$1" && trap ': >trapped' EXIT TERM; } ;;
	exit*) process() { keep "$1" && exit 3; } ;;
	*) process() { keep "$1" && : "$unset_variable"; } 2>/dev/null ;;
	esac
	producer >fifo &
	TMPDIR="relative dir" drain fifo
	echo "$row: status $?, $(kept)"
	wait
	[ -z "$(ls -A "relative dir")" ] || echo "left in relative dir: $(ls -A "relative dir")"
done
process() {
	options
	echo "the caller's options: $opts, a variable set last time: ${set_last_time:-none}" >>said
	set_last_time=yes
}
producer >fifo &
set -e
drain fifo
set +e
wait
sort -u said
