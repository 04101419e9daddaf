#!/usr/bin/env python3
"""A preprocessing capture against a pattern capture of the same corpus page, at a round trip.

Each page of the real-page corpus named is served by quenzil-latency-bench (--serve, so the
round trip is played as in the latency table) inside a network namespace that has only
loopback. Every quenzil-capture given runs in alternating rounds, once in pattern mode and once
with --preprocess (both --no-check-offline --no-report, so only the capture itself is timed).
Printed per run: the wall time, when the hand-off line and the page's "loaded" line reached
standard output (preprocessing), and the files stored; then per page and program the medians,
the ratio preprocess/pattern, and whether every program stored the same files in each mode.

  bench/preprocess_bench.py --program old=/tmp/before/quenzil-capture \\
      --program new=build/src/cli/quenzil-capture [--pages sphinx-rtd,mkdocs] [--rounds 5] \\
      [--rtt-ms 20] [--latency-bench build/bench/quenzil-latency-bench] \\
      [--corpus-pages bench/corpus/pages.txt] --corpus-root DIR

Runs itself again under `unshare -n` (as root, or add -r by hand) unless IN_NAMESPACE is set.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HANDOFF = "预处理模式启动"
LOADED = "目标网页载入完成"
# The capture's own records, not materials of the page.
OWN_FILES = {"软件日志.txt", "下载文件列表.txt"}


def parse():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", action="append", required=True,
                        help="NAME=PATH of a quenzil-capture (repeatable)")
    parser.add_argument("--pages", default="sphinx-rtd,mkdocs,pw-trace-sw,docsify-xhr")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--rtt-ms", type=int, default=20)
    parser.add_argument("--modes", default="pattern,preprocess")
    parser.add_argument("--latency-bench",
                        default=os.path.join(HERE, "..", "build", "bench", "quenzil-latency-bench"))
    parser.add_argument("--corpus-pages", default=os.path.join(HERE, "corpus", "pages.txt"))
    parser.add_argument("--corpus-root", required=True)
    parser.add_argument("--timeout-s", type=float, default=120)
    return parser.parse_args()


def in_namespace():
    if os.environ.get("IN_NAMESPACE"):
        return
    script = 'ip link set lo up && exec "$0" "$@"'
    os.execvp("unshare", ["unshare", "-n", "env", "IN_NAMESPACE=1", "sh", "-c", script,
                          sys.executable, *sys.argv])


def start_server(args, page, log_path):
    log = open(log_path, "w")
    server = subprocess.Popen(
        [args.latency_bench, "--serve", page, "--rtt-ms", str(args.rtt_ms), "--sites", "",
         "--corpus-pages", args.corpus_pages, "--corpus-root", args.corpus_root],
        stdout=log, stderr=subprocess.STDOUT)
    for _ in range(200):
        time.sleep(0.05)
        with open(log_path) as text:
            found = re.search(r"http://127\.0\.0\.1:\d+\S*", text.read())
        if found:
            return server, found.group(0)
        if server.poll() is not None:
            break
    server.kill()
    sys.exit(f"server for {page} did not start: see {log_path}")


def stored_files(save_root):
    folders = [f for f in os.listdir(save_root) if os.path.isdir(os.path.join(save_root, f))]
    if len(folders) != 1:
        return None
    top = os.path.join(save_root, folders[0])
    files = set()
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.relpath(os.path.join(folder, name), top)
            if path in OWN_FILES or path.startswith("report") or "/." in "/" + path:
                continue
            # The port differs from page to page; the host folder is named after it.
            files.add(re.sub(r"^127\.0\.0\.1_\d+", "HOST", path))
    return frozenset(files)


def run_once(args, program, mode, url, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "home"))
    env = dict(os.environ, HOME=os.path.join(work, "home"),
               XDG_DATA_HOME=os.path.join(work, "home", "data"), TMPDIR=work)
    command = [program, url, "--no-check-offline", "--no-report", "--save-root",
               os.path.join(work, "out")]
    if mode == "preprocess":
        command.append("--preprocess")
    marks = {}
    started = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    for raw in child.stdout:
        line = raw.decode("utf-8", "replace")
        for key in (HANDOFF, LOADED):
            if key in line and key not in marks:
                marks[key] = time.monotonic() - started
    try:
        status = child.wait(timeout=args.timeout_s)
    except subprocess.TimeoutExpired:
        child.kill()
        status = -1
    wall = time.monotonic() - started
    files = stored_files(os.path.join(work, "out")) if os.path.isdir(os.path.join(work, "out")) else None
    return wall, marks, status, files


def main():
    args = parse()
    in_namespace()
    programs = [entry.split("=", 1) for entry in args.program]
    modes = args.modes.split(",")
    work = tempfile.mkdtemp(prefix="quenzil-preprocess-bench-")
    load = os.getloadavg()
    print(f"round trip {args.rtt_ms} ms, {args.rounds} rounds, load average "
          f"{load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    summary = []
    failures = 0
    for page in args.pages.split(","):
        server, url = start_server(args, page, os.path.join(work, f"server-{page}.txt"))
        results = {}  # (program, mode) -> list of (wall, marks, files)
        for round_number in range(args.rounds):
            order = programs if round_number % 2 == 0 else list(reversed(programs))
            for name, path in order:
                for mode in modes:
                    wall, marks, status, files = run_once(args, path, mode, url,
                                                          os.path.join(work, "run"))
                    if status != 0 or files is None:
                        failures += 1
                    results.setdefault((name, mode), []).append((wall, marks, files))
                    shown = " ".join(f"{'hand-off' if k == HANDOFF else 'loaded'} {v:.3f}"
                                     for k, v in marks.items())
                    print(f"  [{page} round {round_number + 1}] {name:6} {mode:10} "
                          f"{wall:.3f} s  status {status}  files "
                          f"{len(files) if files is not None else '-'}  {shown}", flush=True)
        server.send_signal(signal.SIGINT)
        server.wait()
        with open(os.path.join(work, f"server-{page}.txt")) as text:
            tally = text.read().strip().splitlines()
        print(f"  [{page}] server: {tally[-1] if tally else '?'}")
        for name, _ in programs:
            row = {}
            for mode in modes:
                runs = results[(name, mode)]
                row[mode] = statistics.median(r[0] for r in runs)
                for key in (HANDOFF, LOADED):
                    seen = [r[1][key] for r in runs if key in r[1]]
                    if seen:
                        row[f"{mode} {key}"] = statistics.median(seen)
                file_sets = {r[2] for r in runs}
                row[f"{mode} files"] = (len(next(iter(file_sets))) if len(file_sets) == 1
                                        else "varies")
            summary.append((page, name, row, results))
    print()
    print(f"{'page':14} {'program':8} {'pattern':>8} {'preproc':>8} {'ratio':>6} "
          f"{'hand-off':>9} {'loaded':>7} {'files p/pre':>12}")
    for page, name, row, _ in summary:
        pattern = row.get("pattern")
        preprocess = row.get("preprocess")
        ratio = f"{preprocess / pattern:.2f}x" if pattern and preprocess else "-"
        handoff = row.get(f"preprocess {HANDOFF}")
        loaded = row.get(f"preprocess {LOADED}")
        print(f"{page:14} {name:8} {pattern or 0:8.3f} {preprocess or 0:8.3f} {ratio:>6} "
              f"{handoff or 0:9.3f} {loaded or 0:7.3f} "
              f"{str(row.get('pattern files', '-')) + '/' + str(row.get('preprocess files', '-')):>12}")
    # Same files from every program, mode by mode.
    for page in dict.fromkeys(p for p, _, _, _ in summary):
        for mode in modes:
            sets = {}
            for p, name, _, results in summary:
                if p == page:
                    sets[name] = set().union(*(r[2] or set() for r in results[(name, mode)]))
            names = list(sets)
            for other in names[1:]:
                missing = sets[names[0]] - sets[other]
                extra = sets[other] - sets[names[0]]
                if missing or extra:
                    print(f"{page} {mode}: {other} lacks {sorted(missing)[:10]} "
                          f"and adds {sorted(extra)[:10]} against {names[0]}")
    shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{failures} run(s) failed or stored no capture folder")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
