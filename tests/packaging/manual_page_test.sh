#!/usr/bin/env bash
# Every option that quenzil-capture --help lists has its own paragraph in the manual page, and
# the page names no option the program does not know.
# Usage: manual_page_test.sh MANUAL_PAGE PROGRAM
set -uo pipefail
page=$1 program=$2

# Options of --help: "  --name ..." and "  --name, -x ...".
help_options=$("$program" --help | sed -n 's/^  \(--[a-z0-9-]*\)\(, \(-[a-zA-Z]\)\)\{0,1\}.*/\1 \3/p' |
  tr ' ' '\n' | sed '/^$/d' | sort -u)
# Options of the page: the first words of the lines that follow a .TP in the OPTIONS section,
# with roff's \- turned back into -.
page_options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | sed -n '/^\.TP/{n;p}' |
  sed 's/\\-/-/g; s/^\.[A-Z]* //; s/"//g' | tr ' ,' '\n\n' | grep '^-' | sort -u)

if [[ $help_options != "$page_options" ]]; then
  echo "The manual page's options differ from those of --help:"
  diff <(echo "$help_options") <(echo "$page_options") |
    sed -n 's/^< /  not in the page: /p; s/^> /  not in --help: /p'
  exit 1
fi
