#!/usr/bin/env bash
# The bash completion of quenzil-capture, driven as bash drives it: COMP_WORDS and COMP_CWORD
# set, the function called, COMPREPLY read back.
# Usage: completion_test.sh COMPLETION_FILE PROGRAM
set -uo pipefail
completion_file=$(realpath "$1") program=$(realpath "$2")
source "$completion_file"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/captures" "$scratch/cards"
touch "$scratch/capture-list.txt"
cd "$scratch" || exit 1

failures=0
# complete EXPECTED WORD... : completes the last word (which may be empty) and compares the
# sorted candidates, one per line, with EXPECTED.
complete_words() {
  local expected=$1
  shift
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _quenzil_capture "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | sed '/^$/d')
  if [[ $got != "$expected" ]]; then
    printf 'FAILED: %s\n  expected: %s\n  got:      %s\n' "$*" "${expected//$'\n'/ }" "${got//$'\n'/ }"
    failures=$((failures + 1))
  fi
}

# Options come from --help: those the program lists, and no other.
complete_words "--save-cookies"$'\n'"--save-root"$'\n'"--skip-suffixes" --s
complete_words "--check-offline" --che
complete_words "--no-check-offline" x --no-c
complete_words "--no-local-view" x --no-l
# A folder for --save-root, however the value is joined to it; never a file.
complete_words "captures"$'\n'"cards" --save-root c
complete_words "captures"$'\n'"cards" x --save-root = c
complete_words "captures" x --save-root = capt
complete_words "captures"$'\n'"cards" --save-root =
complete_words "--save-root=captures"$'\n'"--save-root=cards" --save-root=c
# A stored copy after --preview: files and folders.
complete_words "capture-list.txt"$'\n'"captures" --preview capt
# No guess at a list of suffixes, nor at an address.
complete_words "" --skip-suffixes c
complete_words "" c

# Every option --help names is offered.
all=$("$program" --help | sed -n 's/^  \(--[a-z0-9-]*\).*/\1/p' | sort)
complete_words "$all" --
[[ $all == *--version* ]] || { echo "FAILED: --help lists no --version"; failures=$((failures + 1)); }

exit $((failures > 0))
