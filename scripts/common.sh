# Helpers sourced by the set-up scripts: install what is missing, build.
set -euo pipefail
ZUR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZUR_BUILD=${ZUR_BUILD:-$ZUR_ROOT/build}
ZUR_PACKAGES=(cmake g++ g++-multilib make libgtest-dev libgmock-dev libbenchmark-dev
              libicu-dev libsqlite3-dev libssl-dev libxml2-utils python3)

zur_install_missing() {
    local missing=()
    for p in "${ZUR_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

zur_build() {
    cmake -S "$ZUR_ROOT" -B "$ZUR_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$ZUR_BUILD" -j "$(nproc)"
}
