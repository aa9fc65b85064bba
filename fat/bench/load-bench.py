#!/usr/bin/env python3
"""The load benchmark of the FAT module, every figure beside its peer in one run, warm page cache,
medians of whole-process runs:

  - `tarnwick-fat --list` of generated FAT32 trees (100,000 / 500,000 / 1,000,000 entries, more
    with --sizes) and of the 2 GiB FAT32 bench volume: entries per second, peak memory and bytes
    per entry above the baseline (the same program listing a 2,000-entry volume), and `fls -r -p`
    of the same volume with the ratio;
  - the window's load (offscreen, drive click to the tree shown) beside `--list`, with and without
    the pause after the progress window, and its bytes per entry above its own baseline;
  - the file search of every live file of the bench volume beside `grep -c -F` over its image;
  - the load average before and after.

Usage: load-bench.py [--build DIR] [--scale-dir DIR] [--bench-dir DIR] [--runs N] [--sizes N,N,...]
                     [--no-window] [--no-fls] [--fls-max N]
fls -r -p needs minutes on the generated trees above 150,000 entries (7 minutes at 500,000 on a
busy 2-core machine), so by default it runs on those of at most 150,000 (--fls-max).
Missing volumes are made first (make-scale-images.py --tree, make-bench-image.sh).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, stdout=subprocess.DEVNULL):
    """Wall seconds, CPU seconds and peak resident KiB of one whole-process run (None: failed)."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        return None
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def medians(cmd, runs, to_file=None):
    """Medians of wall, CPU and peak memory over RUNS runs, after one run that warms the cache.
    grep stops at its first match when it writes to /dev/null, so its output goes to a file."""
    results = []
    for i in range(runs + 1):
        out = open(to_file, "wb") if to_file else subprocess.DEVNULL
        try:
            r = run(cmd, out)
        finally:
            if to_file:
                out.close()
        if r is None:
            return None
        if i:
            results.append(r)
    return tuple(statistics.median(x[k] for x in results) for k in range(3))


def count_entries(cli, image):
    # Counted as it streams by: a child's peak memory includes its parent's at the time it starts,
    # so this process must stay small.
    lines = 0
    with subprocess.Popen([cli, "--list", image], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p:
        while chunk := p.stdout.read(1 << 20):
            lines += chunk.count(b"\n")
    return lines - 1  # the captions line


def window_runs(views_bench, image, runs):
    """Medians of the window's load (wall, pauses, CPU), of the --list it is put beside, and the
    window process's peak memory, from RUNS separate processes of one load each."""
    rows = []
    for _ in range(runs):
        start_out = subprocess.Popen([views_bench, "--image", image, "1"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        text = start_out.stdout.read().decode()
        _, status, usage = os.wait4(start_out.pid, 0)
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            return None
        window = re.search(r"window load \(drive click to tree\)\s+([\d.]+)\s+([\d.]+)", text)
        pauses = re.search(r"of which the 500 ms pauses\s+([\d.]+)", text)
        cli = re.search(r"command line --list\s+([\d.]+)\s+([\d.]+)", text)
        if not (window and pauses and cli):
            return None
        rows.append((float(window.group(1)), float(pauses.group(1)), float(window.group(2)), float(cli.group(1)),
                     usage.ru_maxrss, float(cli.group(2))))
    return tuple(statistics.median(r[k] for r in rows) for k in range(6))


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--scale-dir", default="/tmp/tarnwick-scale")
    ap.add_argument("--bench-dir", default="/tmp/perf")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--sizes", default="100000,500000,1000000")
    ap.add_argument("--no-window", action="store_true")
    ap.add_argument("--no-fls", action="store_true")
    ap.add_argument("--fls-max", type=int, default=150000,
                    help="run fls only on volumes of at most this many entries (it takes minutes above)")
    a = ap.parse_args()
    cli = os.path.join(a.build, "fat", "tarnwick-fat")
    views = os.path.join(a.build, "fat", "app", "fat_views_bench")
    for tool in [cli] + ([] if a.no_window else [views]):
        if not os.access(tool, os.X_OK):
            sys.exit(f"load-bench: {tool} is not built (cmake --build {a.build} --target tarnwick-fat fat_views_bench)")
    if not a.no_fls and subprocess.run(["sh", "-c", "command -v fls"], stdout=subprocess.DEVNULL).returncode:
        sys.exit("load-bench: fls is missing (apt-get install sleuthkit), or run with --no-fls")

    sizes = [int(s) for s in a.sizes.split(",") if s]
    volumes = []
    for n in [2000] + sizes:
        path = os.path.join(a.scale_dir, f"tree-{n}.img")
        if not os.path.exists(path):
            subprocess.run([sys.executable, os.path.join(HERE, "make-scale-images.py"), a.scale_dir, "--tree", str(n)],
                           check=True)
        volumes.append((f"tree {n}", path))
    bench = os.path.join(a.bench_dir, "fat32.img")
    if not os.path.exists(bench):
        subprocess.run([os.path.join(HERE, "make-bench-image.sh"), a.bench_dir], check=True)
    volumes.append(("bench 2 GiB", bench))
    baseline_image = volumes.pop(0)[1]

    print(f"FAT load benchmark: medians of {a.runs} whole-process runs, warm cache; load average {loadavg()}")
    base = medians([cli, "--list", baseline_image], a.runs)
    print(f"baseline: --list of a 2,000-entry volume, peak {base[2] / 1024:.1f} MiB")
    print()
    print("(wall and CPU seconds; on a busy machine the CPU figures are the steadier ones)")
    print(f"{'volume':<14} {'entries':>9} {'--list s':>9} {'cpu s':>7} {'entries/s':>11} {'per cpu s':>11} "
          f"{'peak MiB':>9} {'B/entry':>8} {'fls -r -p s':>12} {'cpu s':>7} {'fls/ours':>9} {'by cpu':>8}")
    listed = {}
    for label, image in volumes:
        entries = count_entries(cli, image)
        ours = medians([cli, "--list", image], a.runs)
        fls = None if a.no_fls or (label.startswith("tree") and entries > a.fls_max) else \
            medians(["fls", "-r", "-p", image], a.runs)
        per_entry = (ours[2] - base[2]) * 1024 / max(entries, 1)
        listed[label] = (entries, ours)
        fls_text = (f"{fls[0]:12.3f} {fls[1]:7.3f} {fls[0] / ours[0]:8.1f}x {fls[1] / max(ours[1], 1e-3):7.1f}x" if fls
                    else f"{'-':>12} {'-':>7} {'-':>9} {'-':>8}")
        print(f"{label:<14} {entries:>9} {ours[0]:9.3f} {ours[1]:7.3f} {entries / ours[0]:11.0f} "
              f"{entries / max(ours[1], 1e-3):11.0f} {ours[2] / 1024:9.1f} {per_entry:8.0f} {fls_text}")
    print("goals: --list of the bench volume at least 45x faster than fls -r -p; "
          "at most 120 bytes per entry above the baseline")

    if not a.no_window:
        print()
        wbase = window_runs(views, baseline_image, a.runs)
        if wbase is None:
            sys.exit("load-bench: the window does not load the baseline volume")
        print(f"window (offscreen), baseline peak {wbase[4] / 1024:.1f} MiB")
        print(f"{'volume':<14} {'window s':>9} {'pauses s':>9} {'w/o pauses':>11} {'cpu s':>7} {'--list s':>9} "
              f"{'cpu s':>7} {'ratio':>7} {'w/o pauses':>11} {'by cpu':>7} {'peak MiB':>9} {'B/entry':>8}")
        for label, image in volumes:
            w = window_runs(views, image, a.runs)
            if w is None:
                print(f"{label:<14} the window does not load it")
                continue
            entries = listed[label][0]
            print(f"{label:<14} {w[0]:9.3f} {w[1]:9.3f} {w[0] - w[1]:11.3f} {w[2]:7.3f} {w[3]:9.3f} {w[5]:7.3f} "
                  f"{w[0] / w[3]:6.2f}x {(w[0] - w[1]) / w[3]:10.2f}x {w[2] / max(w[5], 1e-3):6.2f}x {w[4] / 1024:9.1f} "
                  f"{(w[4] - wbase[4]) * 1024 / max(entries, 1):8.0f}")
        print("goal: the window's load without the pauses within 1.5x of --list")

    needles = os.path.join(a.bench_dir, "fat.needles.tsv")
    if os.path.exists(needles):
        with open(needles) as f:
            marker = next(line.split("\t")[2] for line in f if line.count("\t") >= 2)
        scratch = os.path.join(a.bench_dir, "load-bench.out")
        ours = medians([cli, "--search", bench, "--text", marker, "--case-sensitive", "--files"], a.runs, scratch)
        grep = medians(["grep", "-c", "-F", marker, bench], a.runs, scratch)
        os.remove(scratch)
        print()
        print(f"file search of every live file: {ours[0]:.3f} s (cpu {ours[1]:.3f} s); grep -c -F over the image "
              f"{grep[0]:.3f} s (cpu {grep[1]:.3f} s); grep/ours {grep[0] / ours[0]:.2f}x (goal: at least 1x)")
    print()
    print(f"load average {loadavg()}")


if __name__ == "__main__":
    main()
