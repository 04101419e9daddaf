#!/usr/bin/env bash
# ./run builds only the programs it starts: everything the targets it names are made from
# (sources, libraries, generated files, modules loaded at run time) holds no test, benchmark or
# test library, and includes the engine and preview modules the command line loads.
# Usage: run_targets_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$(realpath "$1")
export BUILD_DIR
BUILD_DIR=$(realpath "$2")
source "$source_dir/scripts/setup.sh"
set +e  # the setup script stops at the first failure; this test counts them

# The scripts build with Ninja; another generator's build has no inputs to ask Ninja about.
[ -f "$BUILD_DIR/build.ninja" ] || { echo "not a Ninja build: skipped"; exit 77; }

failures=0
check() {
  local what=$1
  shift
  local inputs
  inputs=$(ninja -C "$BUILD_DIR" -t inputs "$@") || { echo "FAILED: ninja -t inputs $*"; exit 1; }
  local unwanted
  unwanted=$(grep -E "^$source_dir/(tests|bench)/|/(gtest|gmock)|quenzil_test_support" <<<"$inputs")
  if [ -n "$unwanted" ]; then
    printf 'FAILED: %s builds what only the tests need:\n%s\n' "$what" "$(head -n 5 <<<"$unwanted")"
    failures=$((failures + 1))
  fi
  local modules=(src/cli/preview_module.cpp src/cli/command_line.cpp)
  [ "${QUENZIL_BUILD_GUI:-ON}" = ON ] && modules+=(src/cli/engine_module.cpp)
  for module in "${modules[@]}"; do
    grep -qx "$source_dir/$module" <<<"$inputs" ||
      { echo "FAILED: $what does not build $module"; failures=$((failures + 1)); }
  done
}

read -ra targets <<<"$(program_targets)"
check "./run" "${targets[@]}"
check "./run --help" quenzil-capture
exit $((failures > 0))
