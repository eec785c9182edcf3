# Loading the file, in a shell that has not loaded it yet, sets no
# variable, and of the functions a user calls it defines only the three the
# manual documents; bash alone can list them.
#> same variables
#> drain follow peek
. "$lib"
load=$(manual_line '. /usr/share/nbdump/loops.sh' | sed "s|/usr/share/nbdump/loops.sh|\"\$1\"|")
if [ "$shell" = bash ]; then
	vars='set -o posix; set | grep -Ev "^(_|BASH_ARGC|BASH_ARGV)="'
	funcs='declare -F | sed "s/.* //" | grep -v "^_nbdump_" | paste -sd " "'
else
	vars='set | grep -v "^_="'
	# dash cannot list its functions; the three answer as functions.
	funcs='for f in drain follow peek; do type "$f" | grep -q function && printf "%s " "$f"; done; echo'
fi
"$shell" -c "$vars >before; $load; $vars >after; cmp before after && echo same variables; $funcs" sh "$loops" |
	sed 's/ $//'
