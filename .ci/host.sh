# shellcheck shell=bash disable=SC2154 # scratch, ci and nobody: .ci/run and .ci/lib.sh set them
# The steps that build and test on this host, with the project's presets:
# the suite in each build the presets give, its analyses, its runs as other
# users and in other states, and the README's own lines. Loaded by .ci/run.

# workflow KEY PRESET: the preset's configure, build and test, judged.
workflow() {
	cmake --workflow --preset "$2" | tee "$scratch/$1.log" && judged "$1" "$scratch/$1.log"
}

step_test() { workflow test ci && .ci/check-ctest-log build/ci; } # the README's test command
step_format() {
	local shell=()
	# Each file that scripts load (*.sh), that a shell runs by its #! line,
	# or that says which shell runs it.
	mapfile -t shell < <(git ls-files | while read -r f; do
		[[ $f == *.sh || (${f##*/} != *.* && $(head -c 64 "$f") =~ ^'#!'[^$'\n']*(ba|)sh) ]] ||
			grep -q '^# shellcheck shell=' "$f" && echo "$f"
	done)
	git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror &&
		shellcheck -x "${shell[@]}" && echo "shellcheck: ${#shell[@]} files, each in its own shell, are clean"
}
step_tidy() { cmake --preset tidy >/dev/null && cmake --build --preset tidy; }
step_cppcheck() { cmake --preset cppcheck >/dev/null && cmake --build --preset cppcheck; }
step_clang() { workflow clang clang; }
step_sanitize() { workflow sanitize sanitize; }
step_valgrind() {
	cmake --preset ci >/dev/null && cmake --build --preset ci >/dev/null &&
		NBDUMP_WRAPPER="valgrind --quiet --error-exitcode=1" ctest --preset ci -R '^(AtItsEnd|WouldBlock)\.' |
		tee "$scratch/valgrind.log" && judged valgrind "$scratch/valgrind.log"
}
step_bench() {
	cmake --preset ci >/dev/null && cmake --build --preset ci --target nbdump >/dev/null &&
		bench/run --quick --baseline build/ci/nbdump && bench/check build/ci/nbdump
}
step_user() {
	# The suite passes for an ordinary user, in a locale whose tools speak French.
	french "$scratch/locales" && git clone -q . "$scratch/user" && chown -R 65534:65534 "$scratch/user" &&
		(cd "$scratch/user" && "${nobody[@]}" env HOME="$scratch/user" LC_ALL=fr_FR.UTF-8 cmake --workflow --preset ci) |
		tee "$scratch/user.log" && judged user "$scratch/user.log"
}
step_fakeroot() {
	# Where euid 0 is not real root: fakeroot's, and a user namespace's. The
	# second runs as a packager's recipe may start it: TMPDIR relative (to
	# the directory each test runs in) and holding a space, CMAKE_BUILD_TYPE
	# in the environment, and the signals that nohup and a script's `cmd &`
	# ignore ignored, with SIGPIPE and SIGXFSZ.
	local dir=$scratch/fakeroot
	git clone -q . "$dir" && (cd "$dir" && cmake --preset ci >/dev/null && cmake --build --preset ci >/dev/null) &&
		mkdir "$dir/build/ci/tests/relative tmp" || return
	(cd "$dir" && fakeroot ctest --preset ci) | tee "$dir.log" && judged fakeroot/fakeroot "$dir.log" &&
		(cd "$dir" && trap '' HUP INT QUIT TERM PIPE XFSZ &&
			TMPDIR="relative tmp" CMAKE_BUILD_TYPE=Debug exec unshare -r ctest --preset ci) |
		tee "$dir-unshare.log" && judged fakeroot/unshare "$dir-unshare.log"
}
step_owned() {
	# Root's run on a checkout that an ordinary user owns: the test step
	# passes there, and leaves nothing of root's in it.
	git clone -q . "$scratch/owned" && chown -R 65534:65534 "$scratch/owned" || return
	(cd "$scratch/owned" && bash .ci/run format test) </dev/null >"$scratch/owned.log" 2>&1 ||
		{ tail -30 "$scratch/owned.log"; return 1; }
	local left
	left=$(find "$scratch/owned" -user 0 | head -5)
	[[ -z $left ]] || { echo "root's files left in a checkout another user owns: $left"; return 1; }
	echo "a checkout uid 65534 owns: $(tail -1 "$scratch/owned.log"), and nothing of root's left in it"
}
step_install() {
	# The README's install, stage and uninstall lines, as written, in bash
	# and in dash, each in a view of /usr and /opt of its own that the run
	# throws away (.ci/install-check).
	local install stage uninstall shell
	install=$(grep -E '^cmake --preset default && cmake --build --preset default --target nbdump$' README.md) &&
		install+=$'\n'$(grep -E '^cmake --install build/default$' README.md) &&
		stage=$(grep -o 'DESTDIR=$(mktemp -d) cmake --install build/default --prefix /usr' README.md) &&
		uninstall=$(grep -E '^cmake --build build/default --target uninstall$' README.md) ||
		{ echo "the README's install lines are not the ones this step knows"; return 1; }
	for shell in bash dash; do
		local dir=$scratch/install-$shell
		mkdir -p "$dir" && git clone -q . "$dir/src" || return
		unshare --mount --propagation private "$shell" .ci/install-check "$dir" "$install" "$stage" "$uninstall" \
			"${nobody[@]}" </dev/null >"$dir.log" 2>&1 || { tail -30 "$dir.log"; return 1; }
		echo "$shell: $(tail -1 "$dir.log")"
	done
}
step_tarball() {
	# The release tarball holds the tree and nothing else, with plain modes,
	# and unpacked outside git passes the README's test command.
	packaging/check-source-package "$scratch" || return
	local tarball=("$scratch"/nbdump-*.tar.gz)
	tar -xzf "${tarball[0]}" -C "$scratch" && (cd "$scratch"/nbdump-*/ && cmake --workflow --preset ci) |
		tee "$scratch/tarball.log" && judged tarball "$scratch/tarball.log"
}
