# Sourced by .ci/run and packaging/check-reproducible: who their builds run
# as, and in which locale, so that neither root's privileges nor the C
# locale hide a fault.

# The ordinary user, where this runs as root: uid and gid 65534.
nobody=()
((EUID == 0)) && nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# french DIR: makes fr_FR.UTF-8 usable, from a locale built in DIR, so
# that none is added to the machine.
french() {
	[[ -e $1/fr_FR.UTF-8 ]] || { mkdir -p "$1" && localedef -i fr_FR -f UTF-8 "$1/fr_FR.UTF-8"; } || return
	export LOCPATH=$1
}
