# No byte of FILE reaches process but through its chunk: with the stream on
# the caller's standard input, a process that reads its own standard input
# (ssh, read, a bare cat) takes nothing.
#> status 0, all, process read nothing
. "$lib"
. "$loops"
need_proc
(delay=0 && producer) >expected
process() {
	cat "$1" >>collected
	cat >>taken
}
: >taken
delay=0.02
producer | drain /dev/stdin
echo "status $?, $(kept), process read $([ -s taken ] && echo "$(wc -c <taken) bytes" || echo nothing)"
