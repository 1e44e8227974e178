#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it in its working
# folder (build/work: translate/, log/ and the data files).
#   ./run.sh             start the program
#   ./run.sh --emulator  start an emulated gateway first and print its port
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
tenvara_install_deps

emulator=0
if [ "${1:-}" = "--emulator" ]; then
    emulator=1
    shift
fi

build=build
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTENVARA_BUILD_TESTS="$([ $emulator = 1 ] && echo ON || echo OFF)" -DTENVARA_BUILD_BENCH=OFF
targets="tenvara-configurator"
[ $emulator = 1 ] && targets="$targets tenvara-gateway-emulator"
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $targets

work="$PWD/$build/work"
program="$PWD/$build/tenvara-configurator"
cd "$work"

if [ $emulator = 1 ]; then
    # Each run has its own port: two runs side by side never share or
    # remove each other's link.
    link="$work/ttyGATEWAY-$$"
    "../tests/tenvara-gateway-emulator" "$link" > "$work/emulator-$$.out" 2>&1 &
    emulator_pid=$!
    trap 'kill $emulator_pid 2>/dev/null || true; rm -f "$link" "$link.off"' EXIT
    for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
    echo
    echo "Emulated gateway is up. Type this port into the connection dialog's port box and press Enter:"
    echo "    $link"
    # Any bytes do for the emulated bootloader, which keeps what it is sent.
    head -c 20000 /dev/urandom > "$work/demo.crypt"
    echo "To try a firmware update, press \"Загрузить\" on the side panel and choose"
    echo "    $work/demo.crypt"
    echo "To try the command console, open \"Помощь\" -> \"О программе\" and type 594306:"
    echo "the tab \"Команды\" appears; pick a command, type its data bytes and press \"Send\"."
    echo "To pull the adapter and plug it back in (noticed within about two seconds):"
    echo "    mv $link $link.off    and later    mv $link.off $link"
    echo
    "$program" "$@"
else
    exec "$program" "$@"
fi
