#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
# Then builds the fuzz targets with clang, replays their seeds and runs each
# one a short while (FUZZ_SECONDS, 15 unless set; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
# shellcheck disable=SC2086
tenvara_install_deps $TENVARA_FUZZ_PACKAGES

build=build-test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTENVARA_SANITIZE=ON -DTENVARA_BUILD_TESTS=ON
cmake --build "$build" -j"$(nproc)"
(
    cd "$build"
    # A fixed number of tests at a time, whatever the machine: the serial tests
    # talk to their emulated gateway in real time and must not be starved.
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j4 "$@"
)

# A finding fails the run with the input's bytes in the log.
seconds=${FUZZ_SECONDS:-15}
if [ "$seconds" != 0 ]; then
    FUZZ_BUILD_JOBS="$(nproc)" scripts/fuzz.sh all "$seconds"
fi
