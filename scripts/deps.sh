# Sourced by run.sh and test.sh: installs the Debian packages the build and the tests need
# (the real-display tests use Xvfb, xdotool, openbox, xrdb, xrefresh, xwininfo, xprop, xclip,
# and weston with Qt's Wayland platform; the package test X11's headers, dpkg-shlibdeps and
# file, and lintian and libabigail's abidiff, which judge the Debian packages and the
# libraries' interface; SVG is drawn by librsvg, whose converter the tests compare with; the icon themes,
# GTK 3 through python3-gi and libgtk-3-dev, and Qt's SVG module are what the theme lookup
# and SVG drawing are held against in tests and benchmarks), and only those that are
# missing (through sudo when not root).
CRVN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libdeflate-dev qt6-base-dev fonts-dejavu-core fonts-dejavu-extra
  libpixman-1-dev python3-pil libx11-dev file dpkg-dev lintian abigail-tools
  librsvg2-dev librsvg2-bin
  adwaita-icon-theme hicolor-icon-theme breeze-icon-theme python3-gi gir1.2-gtk-3.0
  qt6-svg-dev libgtk-3-dev
  gtk-update-icon-cache  # writes the made themes' icon-theme.cache indexes in the tests
  strace  # watches what the SVG decoder opens in the tests
  clang libclang-rt-14-dev
  xvfb xdotool openbox x11-xserver-utils x11-utils xclip
  weston qt6-wayland
)

# The arm64 stage of test.sh (scripts/test-arm64.sh): Debian's cross compiler, qemu-user,
# and the arm64 libraries the tests link and run with, from Debian's arm64 architecture.
CRVN_ARM64_PACKAGES=(
  g++-aarch64-linux-gnu qemu-user
  libpng-dev:arm64 libdeflate-dev:arm64 libgtest-dev:arm64 libstdc++6:arm64
)

# Adds Debian's arm64 architecture where it is missing; the next install updates the lists.
crvn_enable_arm64() {
  dpkg --print-foreign-architectures | grep -qx arm64 && return 0
  crvn_as_root dpkg --add-architecture arm64
}

# Runs a command as root: directly when root, else through sudo; without sudo it says what
# to run as root instead, and fails.
crvn_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "Needs root, and there is no sudo: run as root  $*" >&2
    return 1
  fi
}

crvn_install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    echo "Not root, and there is no sudo: run as root" >&2
    echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  crvn_as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive crvn_as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The number of build and test jobs: CRVN_JOBS when set, else every core.
crvn_jobs() {
  local jobs=${CRVN_JOBS:-}
  if [ -z "$jobs" ]; then
    nproc 2>/dev/null || echo 2
  elif [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "$jobs"
  else
    echo "CRVN_JOBS must be a whole number of jobs, not '$jobs'" >&2
    return 1
  fi
}
