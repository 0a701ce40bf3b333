# Helpers sourced by the set-up scripts: install what is missing, build.
set -euo pipefail
ZUR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZUR_BUILD=${ZUR_BUILD:-$ZUR_ROOT/build}
ZUR_PACKAGES=(cmake g++ g++-multilib make libgtest-dev libgmock-dev libbenchmark-dev
              libgmp-dev libicu-dev libsqlite3-dev libssl-dev libxml2-utils python3 strace)

zur_install_missing() {
    local missing=()
    for p in "${ZUR_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        zur_apt_install "${missing[@]}"
    fi
}

# zurvend and the 32-bit tests are 32-bit programs.  Where the kernel cannot
# run them (or ZUR_FORCE_EMULATOR=1 asks to behave as if), they run through
# qemu-i386, which qemu-user brings; it is installed only then.
zur_apt_install() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@"
}

zur_runs_32bit() {
    [ "${ZUR_FORCE_EMULATOR:-0}" = 1 ] && return 1
    local dir
    dir=$(mktemp -d)
    echo 'int main(void) { return 0; }' > "$dir/check32.c"
    local rc=0
    gcc -m32 -o "$dir/check32" "$dir/check32.c" 2>/dev/null && "$dir/check32" 2>/dev/null || rc=1
    rm -rf "$dir"
    return $rc
}

zur_install_emulator_if_needed() {
    if ! zur_runs_32bit && ! command -v qemu-i386 >/dev/null; then
        echo "32-bit programs cannot run directly here: installing qemu-user"
        zur_apt_install --no-install-recommends qemu-user
    fi
}

zur_build() {
    zur_install_emulator_if_needed
    local force=OFF
    [ "${ZUR_FORCE_EMULATOR:-0}" = 1 ] && force=ON
    cmake -S "$ZUR_ROOT" -B "$ZUR_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUR_FORCE_EMULATOR=$force \
        -DZUR_WERROR="${ZUR_WERROR:-OFF}"
    cmake --build "$ZUR_BUILD" -j "$(nproc)"
}
