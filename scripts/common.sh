# SPDX-License-Identifier: MIT
# Shared by the scripts: where the project is, what it needs, and how it is built.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_packages=(cmake make g++ qt6-base-dev libgtest-dev ninja-build mandoc groff-base)

build() {  # build DIR [cmake options...]
    local dir=$1
    shift
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$(nproc)"
}
