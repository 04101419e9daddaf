#!/bin/bash
# An extreme crawl: every page links LINKS (default 10,000) distinct pages, captured with
# `--depth 3 --max-pages PAGES --no-check-offline --no-report` (PAGES default 1,000) against
# bench/wide_site_server.py on 127.0.0.1. Prints the wall time of the capture, when its last page
# began, how long the local view's rewrite of the stored pages took (from the log's stamps,
# to the second) and the longest silence between two log lines.
#
#   bench/wide_crawl_bench.sh [QUENZIL_CAPTURE]      (LINKS=..., PAGES=..., OUT=... to change)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
CAPTURE=${1:-$HERE/../build/src/cli/quenzil-capture}
LINKS=${LINKS:-10000}
PAGES=${PAGES:-1000}
OUT=${OUT:-/tmp/quenzil-wide-crawl}
rm -rf "$OUT"; mkdir -p "$OUT/home"
python3 "$HERE/wide_site_server.py" --links "$LINKS" > "$OUT/server.txt" 2>&1 &
SERVER=$!
trap 'kill $SERVER 2>/dev/null' EXIT
for _ in $(seq 100); do grep -q serving "$OUT/server.txt" && break; sleep 0.1; done
URL=$(grep -o 'http://[^ ]*' "$OUT/server.txt" | head -1)
START=$(date +%s.%N)
HOME=$OUT/home XDG_DATA_HOME=$OUT/home/.local/share "$CAPTURE" "$URL" --depth 3 \
  --max-pages "$PAGES" --no-check-offline --no-report --save-root "$OUT/copy" > "$OUT/tool.txt" 2>&1
STATUS=$?
END=$(date +%s.%N)
LOG=$(ls "$OUT"/copy/*/软件日志.txt | head -1)
echo "status=$STATUS wall=$(echo "$END - $START" | bc) s, links=$LINKS pages=$PAGES, log $(stat -c %s "$LOG") bytes"
python3 - "$LOG" <<'EOF'
import re, sys, datetime
stamps = []
for line in open(sys.argv[1], encoding='utf-8', errors='replace'):
    found = re.match(r'【(\d+)/(\d+)/(\d+) (\d+):(\d+):(\d+)】(.*)', line)
    if found:
        stamps.append((datetime.datetime(*map(int, found.groups()[:6])), found.group(7).strip()))
first = stamps[0][0]
def at(predicate):
    return next(((t - first).total_seconds(), m) for t, m in stamps if predicate(m))
last_page = [s for s in stamps if s[1].startswith('开始下载第')][-1]
print(f'last page began at {(last_page[0] - first).total_seconds():.0f} s: {last_page[1][:40]}')
try:
    began, _ = at(lambda m: m.startswith('本地查看: 改写'))
    ended, _ = at(lambda m: m.endswith('改写完毕'))
    print(f'rewrite of the stored pages: {began:.0f} s to {ended:.0f} s ({ended - began:.0f} s)')
except StopIteration:
    print('no rewrite lines in the log')
gap = max(((b[0] - a[0]).total_seconds(), a[1][:50], b[1][:50]) for a, b in zip(stamps, stamps[1:]))
print(f'longest silence {gap[0]:.0f} s, after "{gap[1]}", before "{gap[2]}"')
print(f'end at {(stamps[-1][0] - first).total_seconds():.0f} s: {stamps[-1][1][:40]}')
EOF
