#!/usr/bin/env bash
# Runs a test program on a virtual X display (Xvfb) with Qt's X11 platform, where window titles
# are what an X window manager shows.
#   scripts/xvfb-test.sh PROGRAM [ARGS...]
set -euo pipefail
for t in xvfb-run xprop xauth; do
  command -v "$t" >/dev/null || { echo "xvfb-test: required tool '$t' is missing (packages xvfb, x11-utils, xauth)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$@"
