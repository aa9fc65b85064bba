#!/usr/bin/env python3
"""The recovery report of --undelete and the --list forms with digests, read back as a filing
examiner's tools would read them.

For each fixture volume both programs recover every deleted file twice, once with a JSON report and
once with a DFXML one. Checked: both parse (json, xml.etree); they list the same files with the same
fields; every file the command printed appears once; the digests equal those of the recovered files
(hashlib over the files written); a recovered file's size equals the bytes the report gives; the
byte runs equal the clusters The Sleuth Kit's istat gives for the same entry (NTFS records, FAT
entries matched by path through fls); a volume cut inside a file's data reports that file partial.

Usage: recovery-report.py FAT_BIN NTFS_BIN FAT_FIXTURES NTFS_FIXTURES WORKDIR
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

D = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"
TW = "{https://tarnwick.org/dfxml/recovery}"
failures = []


def check(cond, text):
    if not cond:
        failures.append(text)


def need(tool):
    if shutil.which(tool) is None:
        print(f"recovery-report: {tool} is missing (sleuthkit)", file=sys.stderr)
        sys.exit(1)


def run_undelete(prog, image, out, report):
    shutil.rmtree(out, ignore_errors=True)
    p = subprocess.run([prog, "--undelete", image, "--out", out, "--report", report],
                       capture_output=True, text=True, env=dict(os.environ, TZ="UTC"))
    return p


def digests(path):
    data = open(path, "rb").read()
    return hashlib.md5(data).hexdigest(), hashlib.sha256(data).hexdigest(), len(data)


def dfxml_files(path):
    root = ET.parse(path).getroot()
    files = []
    for fo in root.iter(D + "fileobject"):
        h = {e.get("type"): e.text for e in fo.findall(D + "hashdigest")}
        runs = [(int(b.get("file_offset")), int(b.get("fs_offset", -1)), int(b.get("len"))) for b in fo.iter(D + "byte_run")]
        files.append({"source_path": fo.findtext(D + "filename"), "entry": int(fo.findtext(D + "inode")),
                      "size": int(fo.findtext(D + "filesize")), "status": fo.findtext(TW + "status"),
                      "recovered_bytes": int(fo.findtext(TW + "recovered_bytes")),
                      "md5": h.get("md5"), "sha256": h.get("sha256"), "runs": runs})
    return root, files


def istat_units(image, inode, unit_bytes):
    """The data units istat lists for an entry (sectors for FAT, clusters for NTFS)."""
    p = subprocess.run(["istat", image, str(inode)], capture_output=True, text=True)
    text = p.stdout
    m = re.search(r"(?:Sectors:|Type: \$DATA \(128-\d+\)[^\n]*\n)(.*)", text, re.S)
    if not m:
        return None
    units = []
    for tok in m.group(1).split():
        if not tok.isdigit():
            break
        units.append(int(tok))
    return units


def report_units(runs, unit_bytes):
    units = []
    for file_offset, fs_offset, length in runs:
        if fs_offset < 0:
            continue
        units += range(fs_offset // unit_bytes, (fs_offset + length + unit_bytes - 1) // unit_bytes)
    return units


def check_volume(prog, image, work, kind):
    name = os.path.basename(image)
    jpath, xpath = os.path.join(work, name + ".json"), os.path.join(work, name + ".xml")
    pj = run_undelete(prog, image, os.path.join(work, name + "-j"), jpath)
    px = run_undelete(prog, image, os.path.join(work, name + "-x"), xpath)
    check(os.path.exists(jpath) and os.path.exists(xpath), f"{name}: no report written ({pj.stderr}{px.stderr})")
    if failures:
        return None
    report = json.load(open(jpath, encoding="utf-8"))
    _, xfiles = dfxml_files(xpath)
    files = report["files"]
    check(report["program"] == os.path.basename(prog), f"{name}: program {report['program']}")
    check(report["image"]["size"] == os.path.getsize(image), f"{name}: image size {report['image']['size']}")
    lines = [l for l in pj.stdout.splitlines() if re.match(r"^(recovered|recovered, may be wrong|partial|failed|skipped): ", l)]
    check(len(lines) == len(files), f"{name}: {len(lines)} lines printed, {len(files)} files in the report")
    check(len(files) == len(xfiles), f"{name}: JSON has {len(files)} files, DFXML {len(xfiles)}")
    check(len(files) > 0, f"{name}: no deleted file in the report")
    for f, x in zip(files, xfiles):
        for key in ("source_path", "entry", "size", "status", "recovered_bytes"):
            check(f[key] == x[key], f"{name}: {f['source_path']}: {key} {f[key]!r} in JSON, {x[key]!r} in DFXML")
        check(f.get("md5") == x["md5"] and f.get("sha256") == x["sha256"], f"{name}: {f['source_path']}: digests differ")
        check([(r["file_offset"], r.get("fs_offset", -1), r["len"]) for r in f["byte_runs"]] == x["runs"],
              f"{name}: {f['source_path']}: byte runs differ")
        if f["status"] in ("recovered", "partial"):
            md5, sha, size = digests(f["output_path"])
            check((md5, sha) == (f["md5"], f["sha256"]), f"{name}: {f['source_path']}: digests are not the recovered file's")
            check(size == f["recovered_bytes"], f"{name}: {f['source_path']}: {size} bytes written, {f['recovered_bytes']} reported")
            check(sum(r["len"] for r in f["byte_runs"]) == size, f"{name}: {f['source_path']}: byte runs do not add up")
            if f["status"] == "recovered":
                check(size == f["size"], f"{name}: {f['source_path']}: recovered {size} of {f['size']} bytes")
        else:
            check(f.get("reason"), f"{name}: {f['source_path']}: {f['status']} without a reason")
    return report


def check_listing(prog, image, work, undelete_report):
    """--list --format json|dfxml --hash: every record of the plain list once, live files' digests
    equal icat's, deleted files' digests equal the recovery report's."""
    name = os.path.basename(image)
    plain = subprocess.run([prog, "--list", image], capture_output=True, env=dict(os.environ, TZ="UTC")).stdout
    rows = plain.decode("utf-8").split("\r\n")[1:-1]
    js = subprocess.run([prog, "--list", image, "--format", "json", "--hash", "md5,sha1,sha256"],
                        capture_output=True, env=dict(os.environ, TZ="UTC"))
    check(js.returncode == 0, f"{name}: --list --format json exit {js.returncode}")
    listing = json.loads(js.stdout.decode("utf-8"))
    xml = subprocess.run([prog, "--list", image, "--format", "dfxml", "--hash", "md5"], capture_output=True)
    xfiles = list(ET.fromstring(xml.stdout).iter(D + "fileobject"))
    check(len(listing["files"]) == len(rows) == len(xfiles),
          f"{name}: {len(listing['files'])} JSON records, {len(rows)} list rows, {len(xfiles)} DFXML objects")
    for f, x in zip(listing["files"], xfiles):
        check(f["path"] == x.findtext(D + "filename"), f"{name}: {f['path']} vs {x.findtext(D + 'filename')}")
        xmd5 = [h.text for h in x.findall(D + "hashdigest")]
        check(xmd5 == ([f["md5"]] if "md5" in f else []), f"{name}: {f['path']}: DFXML digest differs")
    recovered = {f["source_path"]: f for f in undelete_report["files"] if f["status"] == "recovered"}
    fls = subprocess.run(["fls", "-r", "-p", image], capture_output=True, text=True).stdout
    live = {}
    for line in fls.splitlines():
        m = re.match(r"^r/r (\d+(?:-\d+-\d+)?):\t(.*)$", line)
        if m:
            live[m.group(2)] = m.group(1)
    compared_live = compared_deleted = 0
    for f in listing["files"]:
        if f["directory"]:
            continue
        if f["deleted"] and f["path"] in recovered:
            r = recovered[f["path"]]
            check(f.get("md5") == r["md5"] and f.get("sha256") == r["sha256"], f"{name}: {f['path']}: listing and recovery disagree")
            compared_deleted += 1
        elif not f["deleted"]:
            rel = f["path"][3:].replace("\\", "/")
            if rel in live:
                data = subprocess.run(["icat", image, live[rel]], capture_output=True).stdout
                check(f.get("md5") == hashlib.md5(data).hexdigest() and f.get("sha1") == hashlib.sha1(data).hexdigest()
                      and f.get("sha256") == hashlib.sha256(data).hexdigest(), f"{name}: {f['path']}: digests differ from icat's")
                compared_live += 1
    check(compared_live > 0 and compared_deleted > 0,
          f"{name}: {compared_live} live and {compared_deleted} deleted files compared")


def main():
    fat_bin, ntfs_bin, fat_dir, ntfs_dir, work = sys.argv[1:6]
    for tool in ("istat", "fls"):
        need(tool)
    os.makedirs(work, exist_ok=True)

    # NTFS: the entry is the MFT record, and istat lists the clusters of its $DATA.
    ntfs_image = os.path.join(ntfs_dir, "ntfs-main.img")
    report = check_volume(ntfs_bin, ntfs_image, work, "ntfs")
    if report:
        check_listing(ntfs_bin, ntfs_image, work, report)
    compared = 0
    if report:
        cluster = report["volume"]["cluster_size"]
        for f in report["files"]:
            if f["status"] != "recovered" or not f["byte_runs"] or any(r.get("hole") for r in f["byte_runs"]):
                continue
            units = istat_units(ntfs_image, f["entry"], cluster)
            mine = report_units([(r["file_offset"], r["fs_offset"], r["len"]) for r in f["byte_runs"]], cluster)
            if units:
                check(units[:len(mine)] == mine, f"ntfs-main: record {f['entry']}: clusters {mine[:8]} vs istat {units[:8]}")
                compared += 1
    check(compared > 0, "ntfs-main: no byte runs compared with istat")

    # FAT: fls names the deleted entries by path; istat lists their sectors.
    for img in ("fat16.img", "fat12.img"):
        image = os.path.join(fat_dir, img)
        report = check_volume(fat_bin, image, work, "fat")
        if not report:
            continue
        check_listing(fat_bin, image, work, report)
        fls = subprocess.run(["fls", "-r", "-p", "-d", image], capture_output=True, text=True).stdout
        inode_of = {}
        for line in fls.splitlines():
            m = re.match(r"^r/r \* (\d+):\t(.*)$", line)
            if m:
                inode_of.setdefault(m.group(2).lower(), []).append(int(m.group(1)))
        compared = 0
        for f in report["files"]:
            if f["status"] != "recovered":
                continue
            path = f["source_path"][3:].replace("\\", "/").lower()
            keys = [k for k in inode_of if len(k) == len(path) and all(a == b or b == "?" or a == "_" for a, b in zip(k, path))]
            if len(keys) != 1 or len(inode_of[keys[0]]) != 1:
                continue
            units = istat_units(image, inode_of[keys[0]][0], 512)
            mine = report_units([(r["file_offset"], r["fs_offset"], r["len"]) for r in f["byte_runs"]], 512)
            if units:
                check(units[:len(mine)] == mine, f"{img}: {f['source_path']}: sectors {mine[:8]} vs istat {units[:8]}")
                compared += 1
        check(compared > 0, f"{img}: no byte runs compared with istat")

    # A volume cut inside a recovered file's last cluster (FAT12: 512-byte clusters, so the file's
    # first clusters are still there): that file is partial, and says why.
    image = os.path.join(fat_dir, "fat12.img")
    report = json.load(open(os.path.join(work, "fat12.img.json"), encoding="utf-8"))
    victim = max((f for f in report["files"] if f["status"] == "recovered" and len(f["byte_runs"]) > 1),
                 key=lambda f: f["byte_runs"][-1]["fs_offset"], default=None)
    check(victim is not None, "fat12: no file of several clusters to cut")
    if victim:
        last = victim["byte_runs"][-1]
        cut = os.path.join(work, "fat12-cut.img")
        with open(image, "rb") as src, open(cut, "wb") as dst:
            dst.write(src.read(last["fs_offset"] + last["len"] - 1))
        run_undelete(fat_bin, cut, os.path.join(work, "cut-out"), os.path.join(work, "cut.json"))
        cut_report = json.load(open(os.path.join(work, "cut.json"), encoding="utf-8"))
        entry = [f for f in cut_report["files"] if f["source_path"] == victim["source_path"]]
        check(len(entry) == 1 and entry[0]["status"] == "partial",
              f"fat12 cut: {victim['source_path']} is {entry[0]['status'] if entry else 'missing'}")
        if entry:
            e = entry[0]
            check("Error reading cluster" in e.get("reason", ""), f"fat12 cut: reason {e.get('reason')!r}")
            check(0 < e["recovered_bytes"] < victim["size"], f"fat12 cut: {e['recovered_bytes']} bytes reported recovered")
            if e.get("output_path") and os.path.exists(e["output_path"]):
                md5, sha, size = digests(e["output_path"])
                check((md5, size) == (e["md5"], e["recovered_bytes"]), "fat12 cut: the partial file's digest or size")

    for f in failures:
        print("FAILED: " + f)
    print(f"recovery-report: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
