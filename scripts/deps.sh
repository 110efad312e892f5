# Installs the Debian 12 packages Ferrolite builds and tests with; only missing ones are fetched.
# Sourced by test.sh and run.sh.

FERROLITE_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev
  clang libclang-rt-14-dev clang-format
  zlib1g-dev libssl-dev
  openssl ca-certificates
  libcdio-utils bchunk
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins fonts-dejavu-core fonts-wqy-microhei
  qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  xvfb xauth xdotool
  sg3-utils
  cdrdao wodim cdparanoia gddrescue
  sox genisoimage
)

ferrolite_install_deps() {
  local missing=()
  local pkg
  for pkg in "${FERROLITE_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "${pkg}" 2>/dev/null | grep -q 'install ok installed' || missing+=("${pkg}")
  done
  if ((${#missing[@]} == 0)); then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [[ ${EUID} -ne 0 ]]; then
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}
