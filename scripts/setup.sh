# SPDX-License-Identifier: MIT
# Shared set-up of ./run and ./test: installs the Debian packages that are
# missing and builds the tree. Sourced, not run.

# The packages each task needs. Every program the tests, the benchmarks and
# the scripts run must come from one of these lists or from the base system:
# tests/programs/check_programs.sh sees to it.

# What building and playing needs.
KORVAST_RUN_PACKAGES=(cmake g++ make pkg-config liballegro4-dev libsdl2-dev libsdl2-mixer-dev libmp3lame-dev libpng-dev
                      libx11-dev libebur128-dev)
# What the tests and benchmarks need beyond that.
KORVAST_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev
                       xvfb xdotool x11-utils imagemagick desktop-file-utils appstream valgrind stress-ng
                       clang libclang-rt-14-dev openbox wmctrl x11-xkb-utils gdb dbus-daemon strace
                       xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils)
# What packing and checking the Debian package needs beyond building (scripts/package.sh).
KORVAST_PACKAGE_PACKAGES=(dpkg-dev file lintian appstream)
# What starting the installed game needs on a machine without a desktop (scripts/package-test.sh).
KORVAST_PROOF_PACKAGES=(xvfb imagemagick)

# Installs the packages not yet installed, through sudo when not root.
korvast_install() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures and builds a tree: korvast_build DIR [cmake options...]
# Configuring again is cheap and finds test packages installed since.
korvast_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir-configure.log" 2>&1 ||
    { cat "$dir-configure.log"; return 1; }
  cmake --build "$dir" -j "$(nproc)"
}
