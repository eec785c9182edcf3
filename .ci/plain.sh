# shellcheck shell=bash disable=SC2154 # scratch, ci and nobody: .ci/run and .ci/lib.sh set them
# The steps that build as other distributions do, with no preset: the rows
# of .ci/distributions, their flags in the environment and their hardening
# promised to the suite, and the tool built against musl. Loaded by .ci/run.

# plain KEY CMAKE-ARGS CXXFLAGS LDFLAGS [HARDENING]: in the background, a
# clone of HEAD configured, built, tested and installed into a stage as
# distributions do: the flags in the environment, and whose hardening they
# follow, if any. report waits for them all. Each takes two jobs, so that
# many side by side keep the machine's load near its cores.
plain_runs=()
plain() {
	local dir=$scratch/plain/${1//\//-} args=()
	read -ra args <<<"$2"
	mkdir -p "$dir" && git clone -q . "$dir/src" || return
	(
		cd "$dir/src" && env CXXFLAGS="$3" LDFLAGS="$4" cmake -S . -B build "${args[@]}" ${5:+"-DNBDUMP_HARDENING=$5"} &&
			cmake --build build -j 2 && ctest --test-dir build --verbose --no-tests=error --parallel 2 &&
			DESTDIR=$dir/stage cmake --install build && staged "$dir/stage"
	) </dev/null >"$dir/log" 2>&1 &
	plain_runs+=("$1:$!:$dir/log")
}
# staged DIR: the install in DIR holds the tool, which runs, its manual,
# its NEWS and the loops for scripts, wherever the build's install dirs put them.
staged() {
	local exe
	exe=$(find "$1" -path '*/bin/nbdump' -type f) && [[ -x $exe ]] &&
		find "$1" -path '*/man1/nbdump.1' | grep -q . && find "$1" -path '*/doc/*/NEWS' | grep -q . &&
		find "$1" -path '*/nbdump/loops.sh' -perm 0644 | grep -q . &&
		[[ $("$exe" /dev/null; echo $?) == 0 ]] || { echo "the stage in $1 lacks or breaks a file:"; find "$1"; return 1; }
	echo "staged: ${exe#"$1"}"
}
# report: each plain build, judged, and where it staged its install.
report() {
	local run key log status=0
	for run in "${plain_runs[@]}"; do
		IFS=: read -r key _ log <<<"$run"
		if ! wait "$(cut -d: -f2 <<<"$run")"; then
			echo "$key: FAILED"
			"$ci/ctest-log" failures "$log"
			tail -20 "$log"
			status=1
			continue
		fi
		echo "$key: $(grep -m 1 '^staged: ' "$log")"
		judged "$key" "$log" || status=1
	done
	plain_runs=()
	return $status
}

# rows STEP: the rows of .ci/distributions for STEP, as NAME, CMake
# arguments, CXXFLAGS, LDFLAGS and hardening, with their
# tokens expanded: @dpkg:VAR@ asks this machine's dpkg-buildflags for VAR
# with the options of the row's own hardening. A unit separator (\x1f)
# stands between the fields, any of which may be empty: a tab, which read
# takes for white space, would join empty fields.
rows() {
	local step name source args cxx ld hardening value token options
	while IFS=$'\t' read -r step name source args cxx ld hardening; do
		[[ $step == "$1" ]] || continue
		[[ $hardening == - ]] && hardening=
		options=
		[[ $hardening == "dpkg-buildflags "* ]] && options=${hardening#dpkg-buildflags }
		local fields=("$args" "$cxx" "$ld") out=()
		for value in "${fields[@]}"; do
			[[ $value == - ]] && value=
			value=${value//@ci@/$ci}
			while [[ $value =~ @dpkg:([A-Z]+)@ ]]; do
				[[ $options ]] || { echo "$name: @dpkg:...@ in a row whose hardening is not dpkg-buildflags'" >&2; return 1; }
				token=${BASH_REMATCH[0]}
				value=${value//"$token"/$(DEB_BUILD_MAINT_OPTIONS=$options dpkg-buildflags --get "${BASH_REMATCH[1]}")}
			done
			out+=("$value")
		done
		echo "# $name: $source" >&2
		printf '%s\x1f%s\x1f%s\x1f%s\x1f%s\n' "$name" "${out[@]}" "$hardening"
	done < <(grep -v '^#' "$ci/distributions")
}

step_distributions() {
	# Each row of .ci/distributions, side by side; the suite checks on each
	# that the project adds no hardening, that each switch turns its mark,
	# and that the tool carries what the row's recipe promises.
	local table name args cxx ld hardening
	table=$(rows distributions) && [[ $table ]] || { echo ".ci/distributions has no rows for this step"; return 1; }
	while IFS=$'\x1f' read -r name args cxx ld hardening; do
		plain "distributions/$name" "$args" "$cxx" "$ld" "$hardening"
	done <<<"$table"
	report
}
step_alpine() {
	# The tool built against musl as the "alpine" row of .ci/distributions
	# builds it, and the suite, built as usual, pointed at it, as the
	# autopkgtest points it at an installed binary.
	local dir=$scratch/alpine name args cxx ld hardening
	IFS=$'\x1f' read -r name args cxx ld hardening < <(rows alpine) && [[ $name == alpine ]] ||
		{ echo ".ci/distributions has no alpine row"; return 1; }
	read -ra args <<<"$args"
	mkdir -p "$dir" && git clone -q . "$dir/src" || return
	(cd "$dir/src" && CXXFLAGS="$cxx" LDFLAGS="$ld" cmake -B build "${args[@]}" && cmake --build build &&
		DESTDIR=$dir/stage cmake --install build && staged "$dir/stage") \
		</dev/null >"$dir/log" 2>&1 || { tail -30 "$dir/log"; return 1; }
	echo "musl's $(tail -1 "$dir/log"), $(readelf -l "$dir/src/build/nbdump" | grep -o 'interpreter: [^]]*')"
	plain alpine "-DNBDUMP_TEST_EXECUTABLE=$dir/src/build/nbdump" "" ""
	report
}
