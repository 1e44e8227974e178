#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs them.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   scripts/fuzz.sh all SECONDS [libFuzzer options...]   each target in turn
#   scripts/fuzz.sh list                                  the targets
# Each run starts from the seeds in fuzz/corpus/TARGET and from what earlier
# runs found (build-fuzz/corpus/TARGET); the seeds are replayed first. A
# finding ends the run with a failure: the input is kept in
# build-fuzz/findings/ and its bytes are printed.
# FUZZ_JOBS=N runs N fuzzing processes side by side for one target.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
. scripts/deps.sh
# shellcheck disable=SC2086
tenvara_install_deps $TENVARA_FUZZ_PACKAGES

build="$root/build-fuzz"
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENVARA_FUZZ=ON \
        -DTENVARA_BUILD_TESTS=OFF -DTENVARA_BUILD_BENCH=OFF
else
    cmake "$build" > /dev/null
fi
mapfile -t targets < "$build/fuzz/targets.txt"

if [ "${1:-}" = "list" ]; then
    printf '%s\n' "${targets[@]}"
    exit 0
fi
if [ $# -lt 2 ]; then
    echo "usage: scripts/fuzz.sh TARGET|all SECONDS [libFuzzer options...]; targets: ${targets[*]}" >&2
    exit 2
fi
what=$1
seconds=$2
shift 2

if [ "$what" = all ]; then
    chosen=("${targets[@]}")
else
    printf '%s\n' "${targets[@]}" | grep -qx "$what" || { echo "no fuzz target $what; targets: ${targets[*]}" >&2; exit 2; }
    chosen=("$what")
fi

cmake --build "$build" -j"${FUZZ_BUILD_JOBS:-4}" --target "${chosen[@]/#/fuzz_}"

# The program's debug lines say nothing here; leaks are looked for per
# input by the fuzzer itself.
export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

status=0
for target in "${chosen[@]}"; do
    found="$build/corpus/$target"
    findings="$build/findings"
    log="$build/logs/$target.log"
    mkdir -p "$found" "$findings" "$build/logs"
    rm -f "$findings/$target"-replay-*.txt
    jobs=()
    [ -n "${FUZZ_JOBS:-}" ] && jobs=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS")
    echo "== fuzz_$target for ${seconds}s"
    # Started in the findings folder: a target that keeps state across
    # inputs writes the inputs that led to a finding there.
    if (cd "$findings" && "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$findings/$target-" "${jobs[@]}" "$@" "$found" "$root/fuzz/corpus/$target") \
            > "$log" 2>&1; then
        grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done)' "$log" | sed 's/^/   /' || true
    else
        status=1
        echo "!! fuzz_$target has a finding; its log is $log" >&2
        grep -E -B2 -A30 'ERROR: |broken invariant|deadly signal|Test unit written' "$log" | head -120 >&2 || true
        for input in $(grep -o "Test unit written to .*" "$log" | sed 's/Test unit written to //'); do
            echo "-- the input, $input:" >&2
            od -A x -t x1z -v "$input" | head -64 >&2
        done
        for replay in "$findings"/"$target"-replay-*.txt; do
            [ -e "$replay" ] || continue
            echo "-- inputs since the target was built, one a line, $replay:" >&2
            head -c 20000 "$replay" >&2
        done
    fi
    # With FUZZ_JOBS each worker has a log of its own in the findings folder.
    if [ -n "${FUZZ_JOBS:-}" ]; then
        cat "$findings"/fuzz-*.log >> "$log" 2>/dev/null || true
        rm -f "$findings"/fuzz-*.log
    fi
done
exit $status
