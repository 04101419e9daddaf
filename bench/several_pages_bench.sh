#!/bin/bash
# A documentation site captured at link depth 1, by quenzil-capture and by wget/wget2 with the
# same reach (-r -l 1 -p -k -np), each against quenzil-latency-bench serving the folder at a
# round trip of $RTT ms (default 20), inside a network namespace that has only loopback, so no
# tool can reach anything but the local server. Prints, per run: wall time, the server's
# connections, requests, distinct paths, misses and bytes, then the pages stored and how many
# of them have every link working from disk (bench/links_from_disk.py).
#
#   bench/several_pages_bench.sh TOOL [SITE_ROOT] [PAGE]      TOOL: quenzil, wget or wget2
#   (run as root, or with unshare's user namespaces: unshare -rn)
set -u
TOOL=$1
SITE=${2:-$(dirname "$0")/corpus/.cache/site}
PAGE=${3:-/usr/share/doc/python-requests-doc/html/index.html}
BUILD=${BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
OUT=${OUT:-/tmp/quenzil-several-pages}/$TOOL
HERE=$(cd "$(dirname "$0")" && pwd)
if [ -z "${IN_NAMESPACE:-}" ]; then
  exec unshare -n env IN_NAMESPACE=1 bash -c "ip link set lo up && exec \"\$0\" \"\$@\"" "$0" "$@"
fi
rm -rf "$OUT"; mkdir -p "$OUT/home"
"$BUILD/bench/quenzil-latency-bench" --serve "$SITE" --page "$PAGE" --rtt-ms "${RTT:-20}" \
  > "$OUT/server.txt" 2>&1 &
SERVER=$!
for _ in $(seq 100); do grep -q "serving" "$OUT/server.txt" && break; sleep 0.1; done
URL=$(grep -o 'http://127.0.0.1:[0-9]*[^ ]*' "$OUT/server.txt" | head -1)
PORT=$(echo "$URL" | sed 's|http://127.0.0.1:\([0-9]*\).*|\1|')
START=$(date +%s.%N)
case $TOOL in
  quenzil) HOME=$OUT/home XDG_DATA_HOME=$OUT/home/.local/share "$BUILD/src/cli/quenzil-capture" \
             "$URL" --depth 1 --no-check-offline --save-root "$OUT/copy" > "$OUT/tool.txt" 2>&1 ;;
  wget)  (cd "$OUT" && wget -r -l 1 -p -k -np -q -P "$OUT/copy" "$URL" > "$OUT/tool.txt" 2>&1) ;;
  wget2) (cd "$OUT" && wget2 -r -l 1 -p -k -np -q -P "$OUT/copy" "$URL" > "$OUT/tool.txt" 2>&1) ;;
  *) echo "unknown tool $TOOL" >&2; kill -INT $SERVER; exit 2 ;;
esac
STATUS=$?
END=$(date +%s.%N)
kill -INT $SERVER; wait $SERVER
echo "$TOOL status=$STATUS wall=$(echo "$END - $START" | bc) s; $(tail -1 "$OUT/server.txt")"
case $TOOL in
  quenzil) HOSTDIR=$(ls -d "$OUT"/copy/*_1)/127.0.0.1_$PORT ;;
  wget2) HOSTDIR=$OUT/copy/127.0.0.1 ;;
  *) HOSTDIR=$OUT/copy/127.0.0.1:$PORT ;;
esac
PAGE_DIR=$(dirname "${PAGE#/}")
python3 "$HERE/links_from_disk.py" "$HOSTDIR" "$PAGE_DIR" "http://127.0.0.1:$PORT"
