#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then configures and builds.
# Sourced by ./run and ./test; BUILD_DIR may be set by the caller.
set -euo pipefail

QUENZIL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$QUENZIL_ROOT/build}"

QUENZIL_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-webengine-dev qt6-translations-l10n qt6-tools-dev qt6-l10n-tools
  libcurl4-openssl-dev libboost-regex-dev zlib1g-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libmicrohttpd-dev
  fonts-noto-cjk wget xdg-utils
)

install_missing_packages() {
  local missing=()
  for package in "${QUENZIL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
      || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# The build's options, each with its value spelled out so that a change in either direction
# reaches the CMake cache. Set them in the environment, e.g. QUENZIL_WARNINGS_AS_ERRORS=ON ./test
configure_options() {
  printf '%s\n' \
    "-DQUENZIL_BUILD_GUI=${QUENZIL_BUILD_GUI:-ON}" \
    "-DQUENZIL_WARNINGS_AS_ERRORS=${QUENZIL_WARNINGS_AS_ERRORS:-OFF}" \
    "-DQUENZIL_SANITIZE=${QUENZIL_SANITIZE:-OFF}"
}

# Configures when the build folder is new or the options differ from those it was configured
# with (remembered in a file beside the build), then builds the targets named, or every target
# (the tests included) when none is named.
configure_and_build() {
  local options stamp="$BUILD_DIR/quenzil-configure-options"
  options="$(configure_options)"
  if [ ! -f "$BUILD_DIR/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$options" ]; then
    local -a option_list
    mapfile -t option_list <<<"$options"
    cmake -S "$QUENZIL_ROOT" -B "$BUILD_DIR" -G Ninja "${option_list[@]}"
    printf '%s\n' "$options" >"$stamp"
  fi
  if [ $# -eq 0 ]; then
    cmake --build "$BUILD_DIR"
  else
    cmake --build "$BUILD_DIR" --target "$@"
  fi
}

# The targets of the programs ./run starts: the desktop program (when it is built) and the
# command line, which brings along the engine and preview modules it loads. No test, benchmark
# or packaging file is among them.
program_targets() {
  if [ "${QUENZIL_BUILD_GUI:-ON}" = ON ]; then
    echo quenzil quenzil-capture
  else
    echo quenzil-capture
  fi
}
