# shellcheck shell=bash disable=SC2154 # scratch, ci and nobody: .ci/run and .ci/lib.sh set them
# The steps that build the Debian package: reproducibly, with the README's
# nocheck lines, and from fresh chroots of Debian's releases (through
# sbuild, autopkgtest and piuparts, in a chroot without /proc or devpts,
# and for armhf). Loaded by .ci/run.

step_reproducible() { packaging/check-reproducible; }
step_nocheck() {
	# The README's nocheck lines, as written, with this host's dpkg: the
	# package builds, and no test is built or run.
	local lines dir=$scratch/nocheck
	lines=$(grep -o 'apt-get build-dep -Pnocheck ./`, then `dpkg-buildpackage -us -uc -b -Pnocheck' README.md) ||
		{ echo "the README's nocheck lines are not the ones this step knows"; return 1; }
	mkdir -p "$dir" && git clone -q . "$dir/src" &&
		(cd "$dir/src" && sh -ec "${lines//\`, then \`/; }") </dev/null >"$dir/log" 2>&1 || { tail -30 "$dir/log"; return 1; }
	! "$ci/ctest-log" summary "$dir/log" >/dev/null && ! grep nbdump_test "$dir/log" ||
		{ echo "the nocheck build built or ran tests"; return 1; }
	local debs=("$dir"/*.deb)
	echo "dpkg $(dpkg-query -W -f='${Version}' dpkg): ${debs[*]##*/}, no test built"
}

# tarball SUITE: a fresh buildd chroot of Debian's SUITE, as sbuild,
# autopkgtest and piuparts take it, with apt's solver of that release,
# which sbuild otherwise copies in from this machine for a cross build.
# The archive may serve unstable past its Valid-Until.
tarball() {
	local tar=$scratch/$1.tar.gz
	[[ -e $tar ]] || mmdebstrap --quiet --variant=buildd --include=apt-utils \
		--aptopt='Acquire::Check-Valid-Until "false"' "$1" "$tar" >&2 || return
	echo "$tar"
}
# hardened LOG: what Debian asks of a package build's compile and link
# lines, judged by its own checker of build logs, as salsa-ci runs it,
# with every hardening flag of hardening=+all; beside the marks test, which
# judges the binary by what dpkg-buildflags enables.
hardened() {
	blhc --debian --all --line-numbers "$1" || { echo "blhc: the package's build lines lack hardening"; return 1; }
	echo "blhc: every compile and link line carries Debian's hardening"
}
# debian_build KEY SUITE OUT PARTS SBUILD-ARGS...: HEAD's source package
# built by sbuild in a chroot of SUITE, into OUT; what the build and
# autopkgtest said of the suite, and lintian's and sbuild's verdicts. PARTS
# names those of "build" and "autopkgtest" that must run the suite, each
# judged as KEY/PART. sbuild maps root's subordinate ids, which this run
# lends it in a mount namespace of its own.
debian_build() {
	local key=$1 chroot out=$3 dsc conf=$ci/sbuild.conf
	chroot=$(tarball "$2") && mkdir -p "$out" && dsc=$(packaging/source-package "$out") || return
	echo "root:100000:65536" >"$scratch/subid"
	(cd "$out" && NBDUMP_CHROOT=$chroot NBDUMP_SUITE=$2 SBUILD_CONFIG=$conf \
		unshare --mount --propagation private sh -c 'mount --bind "$0" /etc/subuid &&
			mount --bind "$0" /etc/subgid && exec "$@"' "$scratch/subid" \
		sbuild --dist=unstable --chroot="$chroot" "${@:5}" "$dsc") </dev/null >"$out/sbuild.log" 2>&1 &&
		local status=0 || local status=$?
	# Steps run under set -e: a failed build is told from here on, not ended unseen.
	local log=("$out"/*_*[a-z0-9].build) part
	[[ -e ${log[0]} ]] || { echo "sbuild wrote no build log"; tail -40 "$out/sbuild.log"; return 1; }
	# sbuild's log holds the build's own, then autopkgtest's under a heading.
	sed '/^autopkgtest$/,$d' "${log[0]}" >"$out/build.part"
	sed -n '/^autopkgtest$/,$p' "${log[0]}" >"$out/autopkgtest.part"
	grep -h '^-- qemu-' "$out/build.part" || :
	sed -n '/^Running lintian/,/Lintian run/p' "${log[0]}" | { grep -E '^[EWIPXON]: ' || :; }
	grep -E '^(Status|Lintian|Autopkgtest|Piuparts): |INFO: PASS: ' "${log[0]}" | sed 's/^.*INFO: //'
	((status == 0)) || { "$ci/ctest-log" failures "${log[0]}"; tail -40 "$out/sbuild.log"; return 1; }
	for part in $4; do
		echo "$part:"
		judged "$key/$part" "$out/$part.part" || return
	done
	hardened "$out/build.part"
}
step_trixie() {
	# The package built with its tests, judged by trixie's lintian, tested
	# installed by autopkgtest and installed and purged by piuparts.
	debian_build trixie trixie "$scratch/trixie" "build autopkgtest"
}
# bare SUITE: the package built with its tests in a bare chroot of SUITE:
# no /proc, no /dev/pts.
bare() {
	local out=$scratch/$1 chroot dsc
	mkdir -p "$out" && chroot=$(tarball "$1") && dsc=$(packaging/source-package "$out") &&
		.ci/bare-build "$chroot" "$dsc" "$out" || return
	judged "$1" "$out/build.log" && hardened "$out/build.log"
}
step_unstable() { bare unstable; }
step_bookworm() { bare bookworm; } # Debian 12, whose coreutils set a mode through /proc
step_trixie-cross() {
	# For armhf, side by side: with the nocheck profile; with the tests but
	# no emulator, whose build says so; with them under qemu-user. Each says
	# its DEB_BUILD_OPTIONS, since sbuild's default for a cross build is nocheck.
	tarball trixie >/dev/null || return
	local d=$scratch/cross row name options profiles parts extra status=0 builds=()
	local rows=("nocheck|nocheck|cross,nocheck||" "no-emulator||cross||" "qemu-user||cross|build|--add-depends=qemu-user:native")
	mkdir -p "$d"
	for row in "${rows[@]}"; do
		IFS='|' read -r name options profiles parts extra <<<"$row"
		DEB_BUILD_OPTIONS="$options parallel=$(nproc)" debian_build "trixie-cross/$name" trixie "$d/$name" "$parts" \
			--host=armhf --no-run-lintian --no-run-autopkgtest --no-run-piuparts --profiles="$profiles" ${extra:+"$extra"} \
			>"$d/$name.report" 2>&1 &
		builds+=("$name:$!")
	done
	for row in "${builds[@]}"; do
		wait "${row##*:}" || status=1
		echo "${row%%:*}:" && cat "$d/${row%%:*}.report"
	done
	return $status
}
