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
emulator_program="$PWD/$build/tests/tenvara-gateway-emulator"

if [ $emulator = 0 ]; then
    cd "$work"
    exec "$program" "$@"
fi

# Each emulated run works in a folder of its own, a copy of the working
# folder's data files with an empty log/: two runs side by side keep their
# journals, logs, saved configurations and ports apart. The folder stays
# after the run, for its journal and configuration.
run="$(mktemp -d "$PWD/$build/emulator-XXXXXX")"
cp -r "$work/translate" "$work"/*.txt "$run/"
mkdir -p "$run/log"
cd "$run"
link="$run/ttyGATEWAY"
# What the emulated gateway prints goes to emulator.out, shown and kept only
# when the gateway ends before the program does.
"$emulator_program" "$link" > "$run/emulator.out" 2>&1 &
emulator_pid=$!
end_emulator() {
    local status=0
    if kill "$emulator_pid" 2>/dev/null; then
        wait "$emulator_pid" 2>/dev/null || true
        rm -f "$run/emulator.out"
    else
        wait "$emulator_pid" 2>/dev/null || status=$?
        # Ctrl+C and a shutdown reach the gateway as well as the program,
        # which closes its window as its close button does: the gateway
        # then ends with 0 on SIGINT or SIGTERM, or 129 when the terminal
        # closed (SIGHUP). Any other end came before the program's.
        case $status in
        0 | 129) rm -f "$run/emulator.out" ;;
        *)
            echo "The emulated gateway ended early; it said (kept in $run/emulator.out):" >&2
            cat "$run/emulator.out" >&2
            ;;
        esac
    fi
    rm -f "$link" "$link.off" "$run/demo.crypt"
}
trap end_emulator EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || exit 1
# Any bytes do for the emulated bootloader, which keeps what it is sent.
head -c 20000 /dev/urandom > "$run/demo.crypt"
echo
echo "Emulated gateway is up. Its working folder (journal, log, a.conf):"
echo "    $run"
echo "Type this port into the connection dialog's port box and press Enter:"
echo "    $link"
echo "To try a firmware update, press \"Загрузить\" on the side panel and choose"
echo "    $run/demo.crypt"
echo "To try the command console, open \"Помощь\" -> \"О программе\" and type 594306:"
echo "the tab \"Команды\" appears; pick a command, type its data bytes and press \"Send\"."
echo "To pull the adapter and plug it back in (noticed within about two seconds):"
echo "    mv $link $link.off    and later    mv $link.off $link"
echo
"$program" "$@"
