#!/usr/bin/env python3
"""Times the load of NTFS volumes from 100,000 to 2 million records and the 8 GiB shared benchmark
volume, in one run with a warm page cache, every figure the median of RUNS whole-process runs:

  - `tarnwick-ntfs --list`: seconds, records per second, peak resident memory and the bytes per record
    above the baseline (the same program on a freshly made volume of 27 records);
  - the peers on the same volume: `fls -r -p` (The Sleuth Kit) and `ntfsundelete -s` (ntfs-3g), and
    their ratios to `--list`;
  - the window's load (offscreen, drive click to the tree shown, its deliberate pauses left out)
    beside `--list`, with its own peak memory and bytes per record;
  - a straight-line fit of time and memory over the scale series and what it gives for 10 million
    records; the load average before and after.

usage: ntfs/bench/load-bench.py [--build DIR] [--scale-dir DIR] [--shared-image IMG] [--runs N]
                                [--sizes 100000,500000,...] [--cli PATH] [--window-bench PATH]
Missing scale volumes are made with ntfs/bench/make-scale-image.sh (16 KiB of sparse volume per
record; the 2 million volume writes about 2.3 GB). The shared volume is made by
ntfs/bench/make-shared-bench-image.sh (or ../shared/bench/make.sh); without it its row is left out.
"""
import argparse, os, statistics, struct, subprocess, sys, time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(args, out=subprocess.DEVNULL):
    """Wall seconds, CPU seconds and peak resident KiB of one process, and its standard output when
    `out` is PIPE."""
    t0 = time.monotonic()
    p = subprocess.Popen(args, stdout=out, stderr=subprocess.DEVNULL, env=dict(os.environ, TZ="UTC", QT_QPA_PLATFORM="offscreen"))
    text = p.stdout.read().decode(errors="replace") if out == subprocess.PIPE else ""
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("load-bench: %s failed" % " ".join(args))
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss, text


def median_of(runs, args):
    """Median wall seconds, peak KiB and CPU seconds."""
    rows = [run(args) for _ in range(runs)]
    return statistics.median(r[0] for r in rows), statistics.median(r[2] for r in rows), statistics.median(r[1] for r in rows)


def window(bench, image, runs):
    """Median load seconds (pauses left out) and peak KiB of the window in a process of its own."""
    loads, rss = [], []
    for _ in range(runs):
        _, _, kib, text = run([bench, "--window", image], subprocess.PIPE)
        loads.append(float(text.split()[2]))
        rss.append(kib)
    return statistics.median(loads), statistics.median(rss)


def record_count(image):
    """Records of $MFT: its unnamed $DATA's size over the record size, read from the image."""
    with open(image, "rb") as f:
        boot = f.read(512)
        bps = struct.unpack_from("<H", boot, 11)[0]
        cluster = bps * boot[13]
        code = struct.unpack_from("<b", boot, 64)[0]
        size = 1 << -code if code < 0 else code * cluster
        f.seek(struct.unpack_from("<q", boot, 48)[0] * cluster)
        rec = bytearray(f.read(size))
    usa, count = struct.unpack_from("<HH", rec, 4)
    for i in range(1, count):
        rec[i * bps - 2:i * bps] = rec[usa + 2 * i:usa + 2 * i + 2]
    p = struct.unpack_from("<H", rec, 20)[0]
    while p + 8 < len(rec):
        kind, length = struct.unpack_from("<II", rec, p)
        if kind == 0xFFFFFFFF or length == 0:
            break
        if kind == 0x80 and rec[p + 9] == 0 and rec[p + 8]:
            return struct.unpack_from("<q", rec, p + 48)[0] // size
        p += length
    sys.exit("load-bench: no $MFT data in " + image)


def fit(xs, ys):
    """Least-squares line: slope and intercept."""
    mx, my = statistics.mean(xs), statistics.mean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx else 0
    return slope, my - slope * mx


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"))
    ap.add_argument("--scale-dir", default=os.environ.get("TARNWICK_SCALE_DIR", "/tmp/ntfs-scale"))
    ap.add_argument("--shared-image", default=os.path.join(os.environ.get("TARNWICK_BENCH_DIR", "/tmp/perf"), "ntfs.img"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--fls-max", type=int, default=500000,
                    help="volumes of more records are not given to fls -r -p (it took 861 s for 500,000 records)")
    ap.add_argument("--sizes", default="100000,500000,1000000,2000000")
    ap.add_argument("--cli", help="the tarnwick-ntfs to time (default: the build's)")
    ap.add_argument("--window-bench", help="the ntfs_view_bench to time (default: the build's)")
    a = ap.parse_args()
    cli = a.cli or os.path.join(a.build, "ntfs", "tarnwick-ntfs")
    bench = a.window_bench or os.path.join(a.build, "ntfs", "app", "ntfs_view_bench")
    gen = os.path.join(a.build, "ntfs", "ntfs_scale_gen")
    for tool in ("fls", "ntfsundelete", "mkntfs"):
        if subprocess.call(["sh", "-c", "command -v " + tool], stdout=subprocess.DEVNULL) != 0:
            sys.exit("load-bench: %s is missing (install sleuthkit and ntfs-3g)" % tool)
    for path in (cli, bench):
        if not os.access(path, os.X_OK):
            sys.exit("load-bench: no %s (build tarnwick-ntfs and ntfs_view_bench)" % path)

    os.makedirs(a.scale_dir, exist_ok=True)
    empty = os.path.join(a.scale_dir, "ntfs-empty.img")
    if not os.path.exists(empty):
        with open(empty, "wb") as f:
            f.truncate(16 << 20)
        subprocess.check_call(["mkntfs", "-F", "-Q", "-c", "4096", "-s", "512", empty], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    volumes = []
    for n in [int(s) for s in a.sizes.split(",") if s]:
        img = os.path.join(a.scale_dir, "ntfs-%d.img" % n)
        if not os.path.exists(img):
            print("making %s ..." % img, flush=True)
            subprocess.check_call(["bash", os.path.join(HERE, "make-scale-image.sh"), gen, img, str(n)])
        volumes.append(("%d k" % (n // 1000) if n < 1000000 else "%g M" % (n / 1e6), img, True))
    if os.path.exists(a.shared_image):
        volumes.append(("8 GiB bench", a.shared_image, False))
    else:
        print("(no shared benchmark volume at %s: its row is left out)" % a.shared_image)

    print("load average before: %s" % open("/proc/loadavg").read().strip())
    print("tarnwick-ntfs: %s; median of %d runs, warm page cache" % (cli, a.runs))
    base_cli = median_of(a.runs, [cli, "--list", empty])[1]
    base_win = window(bench, empty, a.runs)[1]
    print("baseline peak memory (a volume of 27 records): --list %.1f MiB, window %.1f MiB" % (base_cli / 1024, base_win / 1024))
    head = ("volume", "records", "--list s", "cpu s", "records/s", "peak MiB", "B/rec", "fls s", "fls/us", "undel s", "undel/us",
            "window s", "win/list", "win MiB", "win B/rec")
    fmt = "%-12s %9s %8s %6s %10s %8s %6s %7s %7s %7s %8s %8s %8s %8s %9s"
    print(fmt % head)
    series = []
    for label, img, scale in volumes:
        subprocess.call(["cat", img], stdout=subprocess.DEVNULL)  # warm the page cache (sparse parts cost nothing)
        records = record_count(img)
        t_list, rss_list, cpu_list = median_of(a.runs, [cli, "--list", img])
        # fls grows much faster than the records: one run above 200,000 of them, none above --fls-max.
        t_fls = median_of(a.runs if records <= 200000 else 1, ["fls", "-r", "-p", img])[0] if records <= a.fls_max else None
        t_und = median_of(a.runs, ["ntfsundelete", "-s", img])[0]
        t_win, rss_win = window(bench, img, a.runs)
        per_cli = (rss_list - base_cli) * 1024 / records
        per_win = (rss_win - base_win) * 1024 / records
        print(fmt % (label, records, "%.3f" % t_list, "%.2f" % cpu_list, "%.0f" % (records / t_list), "%.1f" % (rss_list / 1024), "%.0f" % per_cli,
                     "%.2f" % t_fls if t_fls else "-", "%.1fx" % (t_fls / t_list) if t_fls else "-", "%.3f" % t_und, "%.2fx" % (t_und / t_list), "%.3f" % t_win,
                     "%.2f" % (t_win / t_list), "%.1f" % (rss_win / 1024), "%.0f" % per_win), flush=True)
        if scale:
            series.append((records, t_list, rss_list, t_win, rss_win))
    if len(series) >= 2:
        xs = [s[0] for s in series]
        print("straight line through the scale series, and 10,000,000 records on paper:")
        for name, i, unit, scale_by in (("--list time", 1, "s", 1), ("--list peak memory", 2, "MiB", 1 / 1024),
                                        ("window time", 3, "s", 1), ("window peak memory", 4, "MiB", 1 / 1024)):
            slope, icpt = fit(xs, [s[i] for s in series])
            worst = max(abs(s[i] - (slope * s[0] + icpt)) / s[i] for s in series)
            per = slope * 1e6 if unit == "s" else slope * 1024
            per_text = "%.3f s per million records" % per if unit == "s" else "%.0f bytes per record" % per
            print("  %-20s %s, largest distance from the line %.0f%%; 10 M records: %.1f %s" %
                  (name, per_text, worst * 100, (slope * 1e7 + icpt) * scale_by, unit))
    print("fls -r -p: one run above 200,000 records, none above %d (-)" % a.fls_max)
    print("load average after: %s" % open("/proc/loadavg").read().strip())


if __name__ == "__main__":
    main()
