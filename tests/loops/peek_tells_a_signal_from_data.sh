# A file-size limit ends nbdump by SIGXFSZ: OUT holds as much as the limit
# lets through, which peek must not pass for the whole; the limit's unit is
# the shell's, so the shell itself measures it.
#> status 153
#> cut at the limit
. "$lib"
. "$loops"
head -c 100000 /dev/zero >big
"$shell" -c 'ulimit -f 8; head -c 100000 /dev/zero > limit; :' 2>/dev/null
(ulimit -f 8; peek big out) && status=0 || status=$?
echo "status $status"
cmp -s out limit && echo "cut at the limit"
