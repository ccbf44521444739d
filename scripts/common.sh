# Shared by run.sh and test.sh: install what is missing, configure and build.
set -euo pipefail

VELMORA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VELMORA_BUILD_DIR:-$VELMORA_ROOT/build}"
# ccache keys on paths relative to the checkout, so clones in other folders share its hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$VELMORA_ROOT}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# The shared precompiled header differs from build to build: key it by "<pch>.sum" (see cmake/VelmoraJuce.cmake).
export CCACHE_PCH_EXTSUM="${CCACHE_PCH_EXTSUM:-true}"
# Debug information names the build folder; hashing it would keep clones in other folders from
# sharing hits (back-traces do not need it).
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

# What the program needs to build and run (run.sh installs only these).
VELMORA_APT_PACKAGES=(
    build-essential clang cmake ninja-build ccache pkg-config git lld
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libcurl4-openssl-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libpng-dev libjpeg-dev zlib1g-dev libsodium-dev libsimdjson-dev libexpat1-dev
    fonts-inter fonts-noto-cjk fontconfig libharfbuzz-bin locales
    fluidsynth fluid-soundfont-gm
    libmp3lame-dev libavcodec-dev libavformat-dev libavutil-dev
    nodejs
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

# What the tests, fixtures and benchmarks need besides (test.sh installs both lists).
VELMORA_TEST_APT_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xclip xdotool libxtst-dev xsettingsd sox strace gdb openbox x11-utils
    libxml2-utils zip unzip python3-mido qpdf poppler-utils
    flac vorbis-tools ffmpeg
    gstreamer1.0-tools
)

velmora_install_deps() {
    local missing=()
    for pkg in "${VELMORA_APT_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# CPU seconds (user + system) used so far by the finished, waited-for children of this shell
# ($$ is the main shell in a command substitution too).
velmora_child_cpu_seconds() {
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%d\n", ($14 + $15) / hz }' "/proc/$$/stat"
}

# Configures the build folder; arguments go to cmake.
velmora_configure() {
    # clang by default: with its precompiled headers a file of ours compiles in a third of GCC's
    # time (the framework's header is loaded lazily instead of whole), and so does a clean build.
    # CC and CXX choose another compiler.
    cmake -S "$VELMORA_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" "$@"
}

# Builds the given targets (everything when none), timing the configure and the build.
velmora_build_targets() {
    local jobs
    jobs="$(nproc 2>/dev/null || echo 2)"
    local started configured
    started=$(date +%s)
    velmora_configure "${VELMORA_CONFIGURE_ARGS[@]}"
    configured=$(date +%s)
    local cpu_before
    cpu_before=$(velmora_child_cpu_seconds)
    local targets=()
    for target in "$@"; do targets+=(--target "$target"); done
    cmake --build "$BUILD_DIR" --parallel "$jobs" "${targets[@]}"
    VELMORA_CONFIGURE_SECONDS=$((configured - started))
    VELMORA_BUILD_SECONDS=$(($(date +%s) - configured))
    VELMORA_BUILD_CPU_SECONDS=$(($(velmora_child_cpu_seconds) - cpu_before))
}

# Everything: the program, the unit tests, the fixture plug-ins and the benchmarks.
velmora_build() {
    VELMORA_CONFIGURE_ARGS=(-DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=ON "$@")
    velmora_build_targets
}

# The program and what it needs at run time, nothing else. A build folder configured before keeps
# its options (a later ./test.sh builds the rest into it); a new one is configured without the
# tests and benchmarks, whose packages run.sh does not install.
velmora_build_program() {
    VELMORA_CONFIGURE_ARGS=("$@")
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
        VELMORA_CONFIGURE_ARGS=(-DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF "$@")
    fi
    velmora_build_targets Velmora
}
