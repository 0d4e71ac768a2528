#!/usr/bin/env bash
# The project's one entry point for people and for CI.
#
#   ./dev.sh run [options]   set up, build, and run the recorder on the simulated sensor
#   ./dev.sh test            set up, build (also with sanitizers), and run every test
#   ./dev.sh setup           install the Debian packages and build, nothing else
#   ./dev.sh bench           build and run the benchmarks and bench/programs.sh
#   ./dev.sh package         build the Debian package, check it with lintian, and try it installed
#   ./dev.sh deps            print the Debian packages below, one per line (CI installs them)
#   ./dev.sh web             build the web page into build/web/
#
# Setting up installs the Debian packages below with apt-get when run as
# root; otherwise it prints the exact sudo line and stops.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libpng-dev zlib1g-dev
  console-setup-linux
  clang libclang-rt-14-dev clang-format
  xvfb xauth xfonts-base x11-xkb-utils xdotool imagemagick x11-utils
  libsystemd-dev dbus-daemon python3-dbusmock
  scdoc dpkg-dev file lintian desktop-file-utils man-db
  libxlsxwriter-dev python3-openpyxl
  libeigen3-dev python3-numpy python3-scipy
  emscripten chromium
)
# The browser tests' driver comes from npm; Debian's npm only where no npm
# is installed already (a node from elsewhere brings its own).
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)
# Only `bench` needs these; `deps` lists them too, so that CI has them.
BENCH_PACKAGES=(
  hyperfine
)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
WERROR=${BEAT_WERROR:-OFF}

install_packages() {  # further packages beyond PACKAGES...
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

check_layout() {
  # The sources are laid out as .clang-format says; the tracked ones in a
  # git checkout, otherwise those found outside the build folders.
  local sources=()
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
  else
    mapfile -t sources < <(find . \( -path ./build -o -name node_modules -o -name .git \) -prune -o \
      -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print)
  fi
  # Without files clang-format would read standard input.
  [ ${#sources[@]} -eq 0 ] && return 0
  if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "dev.sh: the files above are not laid out as .clang-format says;" \
      "fix them with: clang-format -i FILE" >&2
    exit 1
  fi
}

configure_and_build() {  # dir, extra cmake args...
  local dir=$1; shift
  # Ninja compiles a library's sources while the libraries below it still
  # link, where make waits for each library in turn; on a fresh clone that
  # halves the time to the first page of `run`. A folder that make already
  # set up keeps make, since CMake cannot change a folder's generator.
  local generator=()
  [ -e "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" -DBEAT_WERROR="$WERROR" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS" ${TARGETS:+--target $TARGETS}
}

build_release() {
  configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

# The web page: a separate configuration with Debian's emscripten, whose
# tools need Debian's node modules. The folder build/web/ is the page.
build_web() {
  export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
  # The zip and workbook writers that the page bundles, from the lock file.
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  emcmake cmake -S . -B build/web-cmake -DCMAKE_BUILD_TYPE=Release \
    -DBEAT_WEB_SITE="$PWD/build/web" -DBEAT_WERROR="$WERROR" >/dev/null
  cmake --build build/web-cmake -j "$JOBS"
}

# The page in Debian's chromium, compared with the native programs.
test_web() {
  build_web
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
  BEAT_SOURCE="$PWD" BEAT_WEB_SITE="$PWD/build/web" BEAT_NATIVE="$PWD/build/release" \
    node --test tests/web/web_test.mjs tests/web/sensors_test.mjs
}

# Only what the programs need, so that `run` starts without waiting for
# every test and benchmark to build; `test` and `bench` build the rest.
build_programs() {
  TARGETS="beatrec beatview beatreport" build_release
}

cmd=${1:-run}
[ $# -gt 0 ] && shift
case "$cmd" in
  deps)
    printf '%s\n' "${PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    ;;
  setup)
    install_packages
    build_release
    ;;
  run)
    install_packages
    build_programs
    # The checkout is no place for records: they go where beatview looks.
    exec build/release/recorder/beatrec --sensor=sim --records "$@"
    ;;
  test)
    install_packages
    check_layout
    build_release
    # The tests run under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DBEAT_SANITIZE=ON -DBEAT_BENCH=OFF
    # The fuzzers of the record reader, the font parser and the heart-rate
    # notification parser, for a short fixed time.
    cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBEAT_FUZZ=ON \
      -DBEAT_BENCH=OFF -DBEAT_WINDOW=OFF -DBEAT_WERROR="$WERROR" \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build build/fuzz -j "$JOBS" --target record_reader_fuzz font_parse_fuzz heart_rate_fuzz
    for f in build/fuzz/tests/fuzz/*_fuzz; do
      [ -x "$f" ] || continue
      name=$(basename "$f")
      echo "== fuzzing $name for ${BEAT_FUZZ_SECONDS:-20} s"
      corpus=(build/fuzz/corpus/"$name")
      mkdir -p "${corpus[0]}"
      [ -d "tests/fuzz/seeds/$name" ] && corpus+=("tests/fuzz/seeds/$name")
      if ! "$f" -max_total_time="${BEAT_FUZZ_SECONDS:-20}" "${corpus[@]}" \
          >"build/fuzz/$name.log" 2>&1; then
        tail -n 40 "build/fuzz/$name.log"
        echo "fuzzer $name found a failure" >&2
        exit 1
      fi
      tail -n 1 "build/fuzz/$name.log"
    done
    # Benchmarks are only built here, so that they keep compiling; run them
    # with ./dev.sh bench.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ctest --test-dir build/asan --output-on-failure -j "$JOBS"
    test_web
    ;;
  web)
    install_packages
    build_web
    echo "The page is in build/web/: publish that folder on any web server."
    ;;
  bench)
    install_packages "${BENCH_PACKAGES[@]}"
    build_release
    for b in build/release/bench/*_bench; do
      [ -x "$b" ] && "$b" "$@"
    done
    # Whole programs side by side, with hyperfine.
    bench/programs.sh build/release
    ;;
  package)
    install_packages
    # Built as Debian builds its packages: no build type of CMake's own, so
    # that Debian's optimisation and hardening flags alone decide. The
    # installed programs look for their window module only where the package
    # puts it, never in this build folder.
    dir=build/package
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    rm -f "$dir"/pulsometry_*.deb
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE= -DCMAKE_INSTALL_PREFIX=/usr \
      -DBEAT_TESTS=OFF -DBEAT_BENCH=OFF -DBEAT_WERROR="$WERROR" \
      -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
      -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
      -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
    cmake --build "$dir" -j "$JOBS"
    (cd "$dir" && cpack >/dev/null)
    deb=$(echo "$dir"/pulsometry_*.deb)
    echo "== $deb"
    dpkg-deb --field "$deb"
    # Errors fail the build; what lintian still says is explained in docs/packaging.md.
    lintian --fail-on error "$deb"
    rm -rf "$dir/root"
    dpkg-deb -x "$deb" "$dir/root"
    tests/package/installed_test.sh "$dir/root" "$(dpkg-deb -f "$deb" Version)"
    ;;
  *)
    echo "usage: ./dev.sh run|test|setup|bench|package|deps|web" >&2
    exit 2
    ;;
esac
