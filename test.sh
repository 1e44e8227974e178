#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
tenvara_install_deps

build=build-test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTENVARA_SANITIZE=ON -DTENVARA_BUILD_TESTS=ON
cmake --build "$build" -j"$(nproc)"
cd "$build"
# A fixed number of tests at a time, whatever the machine: the serial tests
# talk to their emulated gateway in real time and must not be starved.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j4 "$@"
