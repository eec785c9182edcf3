# What reached OUT is not all, and no data line passes for the error: a
# file-size limit whose signal is ignored fails the write instead, and peek
# says so, naming OUT.
#> status 1
#2> peek: out: Write failed
. "$lib"
. "$loops"
head -c 100000 /dev/zero >big
(trap '' XFSZ; ulimit -f 8; peek big out)
echo "status $?"
