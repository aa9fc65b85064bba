#!/usr/bin/env bash
# Builds the Debian package from ./build, installs it with apt-get as a user would, and checks the
# installed programs, manual pages, desktop entries, AppStream metadata and bash completion; lintian
# must report no error (its warnings are printed). The package is removed again at the end unless
# KEEP_PACKAGE=1. Needs root (apt-get install) and a build made by scripts/setup.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
need() { command -v "$1" >/dev/null || { echo "package-test: $1 is missing (scripts/setup.sh installs it)" >&2; exit 1; }; }
for t in cpack lintian desktop-file-validate appstreamcli man dpkg-deb; do need "$t"; done
[ "$(id -u)" -eq 0 ] || { echo "package-test: run as root (the package is installed with apt-get)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/tarnwick_*.deb)
echo "package-test: built $(basename "$deb")"
dpkg-deb --field "$deb" Depends

fail=0
check() { if "$@"; then echo "ok: $*"; else echo "FAILED: $*" >&2; fail=1; fi; }

# lintian: errors fail the test, warnings and notes are listed.
lint=$(lintian --no-tag-display-limit "$deb" 2>&1 || true)
[ -n "$lint" ] && printf '%s\n' "$lint"
if printf '%s\n' "$lint" | grep -q '^E:'; then echo "FAILED: lintian reports errors" >&2; fail=1; else echo "ok: lintian reports no error"; fi

DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >/dev/null
cleanup() {
    [ "${KEEP_PACKAGE:-0}" = 1 ] || DEBIAN_FRONTEND=noninteractive apt-get remove -y tarnwick >/dev/null 2>&1 || true
    rm -rf "$out"
}
trap cleanup EXIT

for prog in tarnwick-fat tarnwick-ntfs; do
    check test -x /usr/bin/$prog
    check bash -c "QT_QPA_PLATFORM=offscreen /usr/bin/$prog --help | grep -q -- '--list'"
    check bash -c "man -w $prog | grep -q '^/usr/share/man/man1/$prog.1.gz$'"
    check bash -c "MANWIDTH=80 man $prog 2>/dev/null | grep -q -- '--wipe-unused'"
    check test -f /usr/share/icons/hicolor/scalable/apps/$prog.svg
    check test -f /usr/share/icons/hicolor/48x48/apps/$prog.png
    # The completion offers the program's options.
    check bash -c "source /usr/share/bash-completion/completions/$prog
                   COMP_WORDS=($prog --wipe-un); COMP_CWORD=1; _${prog//-/_}
                   [ \"\${COMPREPLY[*]}\" = --wipe-unused ]"
    check bash -c "source /usr/share/bash-completion/completions/$prog
                   COMP_WORDS=($prog --method g); COMP_CWORD=2; _${prog//-/_}
                   [ \"\${COMPREPLY[*]}\" = gutmann ]"
done
check test -f /usr/share/tarnwick/tarnwick.html
check test -f /usr/share/tarnwick/tarnwick-ntfs-help.html
for f in /usr/share/applications/org.tarnwick.Tarnwick*.desktop; do check desktop-file-validate "$f"; done
for f in /usr/share/metainfo/org.tarnwick.Tarnwick*.metainfo.xml; do check appstreamcli validate --no-net "$f"; done
[ "$fail" -eq 0 ] && echo "package-test: all checks passed"
exit "$fail"
