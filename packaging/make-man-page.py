#!/usr/bin/env python3
"""Writes a program's man page from its own --help text, so the two never drift apart.

Usage: make-man-page.py PROGRAM NAME VERSION SUMMARY OUT
The usage lines become the synopsis; each option line ("  --opt ARG   text", continued by deeper
indented lines) becomes a tagged paragraph; the closing lines become EXIT STATUS.
"""
import re
import subprocess
import sys


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text)


def main():
    program, name, version, summary, out = sys.argv[1:6]
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    lines = help_text.splitlines()
    synopsis, options, tail = [], [], []
    i = 0
    while i < len(lines) and (lines[i].startswith("Usage:") or lines[i].startswith("       ")):
        synopsis.append(re.sub(r"^(Usage:|\s+)\s*", "", lines[i]))
        i += 1
    # Synopsis lines that continue the one before (deeper indented) are joined to it.
    joined = []
    for s in synopsis:
        if joined and not s.startswith(name):
            joined[-1] += " " + s
        else:
            joined.append(s)
    for line in lines[i:]:
        m = re.match(r"^  (\S.*?)(?:\s{2,}(\S.*))?$", line)
        if m and not line.startswith("   "):
            options.append([m.group(1), [m.group(2)] if m.group(2) else []])
        elif line.startswith("   ") and options:
            options[-1][1].append(line.strip())
        elif line.strip():
            tail.append(line.strip())
    page = [
        f'.TH {name.upper()} 1 "" "{name} {version}" "User Commands"',
        ".SH NAME",
        f"{roff(name)} \\- {roff(summary)}",
        ".SH SYNOPSIS",
    ]
    for s in joined:
        page += [".nf", roff(s), ".fi"]
    page += [".SH DESCRIPTION",
             roff(f"{name} opens its window without a command, the VOLUMEs (image files or block devices) "
                  "as drives; with a command it runs that command on the volume and prints its results."),
             ".SH OPTIONS"]
    for tag, text in options:
        page += [".TP", f"\\fB{roff(tag)}\\fR", roff(" ".join(text))]
    if tail:
        page += [".SH EXIT STATUS", roff(" ".join(tail))]
    page += [".SH SEE ALSO", "\\fBfls\\fR(1), \\fBicat\\fR(1), \\fBfsck.fat\\fR(8), \\fBntfsfix\\fR(8)"]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main()
