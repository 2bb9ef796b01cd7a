# SPDX-License-Identifier: MIT
# Shared by the scripts: where the project is, what it needs, and how it is built (CMakePresets.json).
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# nlohmann-json3-dev: themetool's JSON output; libxxhash-dev: the digest of Theme.Dat;
# libattr1-dev: the replaced theme's ACL and extended attributes.
build_packages=(cmake make g++ pkgconf qt6-base-dev libattr1-dev libgtest-dev ninja-build
                mandoc groff-base fonts-dejavu-core nlohmann-json3-dev libxxhash-dev
                # The viewer: Qt Multimedia plays sounds, libsndfile reads their details, and the
                # extra image readers show more of what themes pack. libpng writes the thumbnailer's
                # PNG without Qt's writer, which loads every image plugin first.
                qt6-multimedia-dev libsndfile1-dev qt6-image-formats-plugins libpng-dev)
# The packaging tests check the installed desktop entry and build and check the .deb; they
# validate the metainfo (appstream), build the MIME database of a staged install
# (shared-mime-info) and ask GIO (libglib2.0-bin) for a theme file's type; the completion test
# sources bash-completion. The test of shared extents makes XFS and btrfs loop images. libacl sets
# and reads the ACLs of replaced themes; fusefat and dosfstools mount a FAT volume. The desktop
# tests run the window on a private X display with openbox as window manager and read its
# properties with xprop. Nimbus Sans (fonts-urw-base35) is the face taller than the designed one
# that the window's layout is tried with. The thumbnailer's entry is tried through XFCE's thumbnail
# service (tumbler) on a private session bus (dbus-run-session of dbus-daemon, gdbus to ask it).
test_packages=(desktop-file-utils dpkg-dev lintian appstream shared-mime-info libglib2.0-bin
               bash-completion xfsprogs btrfs-progs libacl1-dev fusefat dosfstools xvfb xauth
               openbox x11-utils fonts-urw-base35 tumbler dbus-daemon)

# Parallel jobs: JOBS, else CMAKE_BUILD_PARALLEL_LEVEL (CTEST_PARALLEL_LEVEL for the tests), else
# one for each core.
build_jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
test_jobs=${JOBS:-${CTEST_PARALLEL_LEVEL:-$(nproc)}}

configure() {  # configure PRESET [cmake options...]: prints cmake's output only when it fails
    local log
    log=$(cd "$top" && cmake --preset "$@" 2>&1) || { echo "$log"; return 1; }
}

build() {  # build PRESET [cmake --build options...]
    local preset=$1
    shift
    configure "$preset"
    (cd "$top" && cmake --build --preset "$preset" -j "$build_jobs" "$@")
}

run_tests() {  # run_tests PRESET [ctest options...]
    (cd "$top" && ctest --preset "$@" -j "$test_jobs")
}
