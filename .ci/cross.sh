# shellcheck shell=bash disable=SC2154 # scratch, ci and nobody: .ci/run and .ci/lib.sh set them
# The steps that build for other CPUs and run the suite under an emulator
# or natively: i686, big-endian powerpc64 and armhf, and armhf again where
# the kernel runs it through binfmt_misc. Loaded by .ci/run.

step_cross() {
	# i686 natively; big-endian powerpc64 under the qemu-user that the
	# build finds; armhf under an emulator given to the build, which must be
	# the one that runs its tests.
	local emulator=$scratch/emulator
	# It records its first run alone: a test's file-size limit would end a
	# write to a record that has grown past it.
	printf '#!/bin/sh\n[ -s "$0.log" ] || echo "$@" >> "$0.log"\nexec qemu-arm -L /usr/arm-linux-gnueabihf "$@"\n' >"$emulator"
	# The tests run it as uid 65534 too.
	: >"$emulator.log" && chmod 755 "$emulator" && chmod 666 "$emulator.log"
	for target in i686-linux-gnu powerpc64-linux-gnu arm-linux-gnueabihf; do
		local given=()
		[[ $target == arm* ]] && given=(-DCMAKE_CROSSCOMPILING_EMULATOR="$emulator")
		rm -rf build/cross && cmake --preset cross -DNBDUMP_TARGET=$target "${given[@]}" >/dev/null &&
			cmake --build --preset cross >/dev/null && ctest --preset cross | tee "$scratch/cross-$target.log" &&
			judged "cross/$target" "$scratch/cross-$target.log" || return
	done
	grep -q nbdump_test "$emulator.log" || { echo "the emulator given ran no test"; return 1; }
}
step_binfmt() {
	# A host whose kernel runs armhf binaries itself, through a binfmt_misc
	# handler, as qemu-user-binfmt registers one: armhf's cross build, given
	# no emulator, runs its tests as if natively. The handler is Debian's
	# own line, registered in a binfmt_misc of a user namespace's own, which
	# goes with it: the machine's handlers are never touched.
	local dir=$scratch/binfmt line
	mkdir -p "$dir" && git clone -q . "$dir/src" || return
	(cd "$dir" && { apt-get download -q qemu-user-binfmt || { apt-get update -qq && apt-get download -q qemu-user-binfmt; }; } &&
		dpkg-deb -x qemu-user-binfmt_*.deb pkg && dpkg-deb -f qemu-user-binfmt_*.deb Package Version) >"$dir/log" 2>&1 ||
		{ cat "$dir/log"; return 1; }
	tail -2 "$dir/log"
	# Its interpreter, qemu-arm by the name that tells it to keep argv[0].
	ln -s "$(command -v qemu-arm)" "$dir/arm-binfmt-P"
	line=$(sed "s|:/usr/libexec/qemu-binfmt/arm-binfmt-P:|:$dir/arm-binfmt-P:|" "$dir/pkg/usr/lib/binfmt.d/qemu-arm.conf")
	[[ $line == *":$dir/arm-binfmt-P:"* ]] || { echo "qemu-user-binfmt's arm line is not as expected: $line"; return 1; }
	echo "registered: $line"
	(cd "$dir/src" && unshare --user --map-root-user --mount --propagation private sh -c '
		mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc && printf %s "$1" >/proc/sys/fs/binfmt_misc/register &&
		export QEMU_LD_PREFIX=/usr/arm-linux-gnueabihf && cmake --preset cross -DNBDUMP_TARGET=arm-linux-gnueabihf &&
		cmake --build --preset cross >/dev/null && ctest --preset cross --verbose' sh "$line") </dev/null >"$dir/test.log" 2>&1 ||
		{ "$ci/ctest-log" failures "$dir/test.log"; tail -20 "$dir/test.log"; return 1; }
	grep -E 'tests of this cross build' "$dir/test.log" || :
	judged binfmt "$dir/test.log"
}
