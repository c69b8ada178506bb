# Sourced by run.sh and test.sh: installs the Debian packages the build needs, and only
# those that are missing (through sudo when not root).
CRVN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev qt6-base-dev fonts-dejavu-core fonts-dejavu-extra
  libpixman-1-dev python3-pil
  clang libclang-rt-14-dev
)

crvn_install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

crvn_jobs() {
  nproc 2>/dev/null || echo 2
}
