# Shared by run.sh and test.sh: installs what a fresh Debian 12 machine lacks.
# Sourced, not run.

TENVARA_PACKAGES="cmake g++ make pkg-config qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite libsqlite3-dev \
qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools libqt6opengl6-dev qt6-translations-l10n"
# The fuzz targets: clang and its runtime libraries (libFuzzer and the
# sanitizers), which Debian 12 ships apart from the compiler.
TENVARA_FUZZ_PACKAGES="clang libclang-rt-14-dev"

# tenvara_install_deps [more packages...]

tenvara_install_deps() {
    local missing=""
    local pkg
    for pkg in $TENVARA_PACKAGES "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing="$missing $pkg"
    done
    [ -z "$missing" ] && return 0

    echo "Installing:$missing"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo"
        else
            echo "These packages are missing and neither root nor sudo is available:$missing" >&2
            return 1
        fi
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
}
