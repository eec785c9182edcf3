# shellcheck shell=bash disable=SC2154 # scratch: .ci/run sets it
# What .ci/run and its families of steps share: who their builds run as and
# in which locale, so that neither root's privileges nor the C locale hide a
# fault, what a step needs, and how a run of the suite is judged.

# This directory, which the steps' own cd does not move.
ci=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The ordinary user, where this runs as root: uid and gid 65534.
nobody=()
# shellcheck disable=SC2034 # the steps use it
((EUID == 0)) && nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# french DIR: makes fr_FR.UTF-8 usable, from a locale built in DIR, so
# that none is added to the machine.
french() {
	[[ -e $1/fr_FR.UTF-8 ]] || { mkdir -p "$1" && localedef -i fr_FR -f UTF-8 "$1/fr_FR.UTF-8"; } || return
	export LOCPATH=$1
}

# needs STEP: what STEP needs, by its row of .ci/steps.
needs() {
	awk -F '\t' -v step="$1" '$1 == step { print $3 }' "$ci/steps"
}

# need WHAT...: makes sure the machine has what a step needs (see .ci/steps).
# As root it installs what is missing, and says so; otherwise it says what
# is missing. apt-get update runs once in a run, whatever step asks first.
need() {
	local missing=() p deps="debian/control's build dependencies"
	for p in "$@"; do
		case $p in
		root) ((EUID == 0)) || { echo "this step needs root" >&2; return 1; } ;;
		builddeps) dpkg-checkbuilddeps >/dev/null 2>&1 || missing+=(builddeps) ;;
		*) [[ $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null) == installed ]] || missing+=("$p") ;;
		esac
	done
	((${#missing[@]})) || return 0
	if ((EUID != 0)); then
		echo "this step needs what the machine lacks: ${missing[*]/builddeps/$deps}; run as root, it installs them" >&2
		return 1
	fi
	echo "installing what this step needs: ${missing[*]}"
	export DEBIAN_FRONTEND=noninteractive
	[[ -e $scratch/apt-updated ]] || { apt-get update -qq && : >"$scratch/apt-updated"; } || return
	if [[ " ${missing[*]} " == *" builddeps "* ]]; then
		apt-get build-dep -y -qq ./ >/dev/null || return
	fi
	local packages=("${missing[@]/builddeps/}")
	[[ -z ${packages[*]// /} ]] || apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
}

# judged KEY LOG: the suite's run in LOG passed, ran tests, and skipped those
# and only those that .ci/skips lists for KEY (a step, or STEP/PART), each
# shown with its reason; a skip that no row expects fails, as does a row
# whose test did not skip.
judged() {
	local key=$1 log=$2 pattern test why line name status=0
	local -A expected=()
	"$ci/ctest-log" summary "$log" || { echo "$key: FAILED: no test ran"; return 1; }
	while IFS=$'\t' read -r pattern test why; do
		# shellcheck disable=SC2053 # the row's key is a pattern
		[[ $pattern == \#* || $key != $pattern ]] || expected[$test]=$why
	done <"$ci/skips"
	while IFS= read -r line; do
		name=${line%%: *}
		if [[ -v expected[$name] ]]; then
			# Its own reason, where the log is verbose, else the row's.
			[[ $line == *": "?* ]] || line="$name: ${expected[$name]}"
			echo "skipped, as expected: $line"
			unset "expected[$name]"
		else
			echo "$key: FAILED: skipped where .ci/skips expects no skip: $line"
			status=1
		fi
	done < <("$ci/ctest-log" skips "$log")
	for test in "${!expected[@]}"; do
		echo "$key: FAILED: $test ran, where .ci/skips expects a skip"
		status=1
	done
	return $status
}
