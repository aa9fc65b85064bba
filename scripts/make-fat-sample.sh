#!/usr/bin/env bash
# Makes the small sample FAT volume of the README: OUTDIR/sample-fat.img, a 1.44 MB FAT12 floppy
# with live files, long names, deleted files and a deleted directory that still holds its files.
#   scripts/make-fat-sample.sh OUTDIR
set -euo pipefail
out=${1:?usage: make-fat-sample.sh OUTDIR}
for t in mkfs.fat mcopy mmd mdel mdeltree; do
  command -v "$t" >/dev/null || { echo "make-fat-sample: required tool '$t' is missing (dosfstools/mtools)" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 TZ=UTC
mkdir -p "$out"
img="$out/sample-fat.img"
rm -f "$img"
mkfs.fat -C -F 12 -n SAMPLE -i 5a3b1e00 --invariant "$img" 1440 >/dev/null
src=$(mktemp -d); trap 'rm -rf "$src"' EXIT
add() {  # add DOSPATH TEXT
  printf '%s\n' "$2" > "$src/f"
  touch -d '2024-05-06 07:08:10' "$src/f"
  mcopy -i "$img" -m "$src/f" "::$1"
}
mmd -i "$img" ::/Letters ::/Photos "::/Old Drafts"
add "/Letters/Letter to the bank.txt" "Dear Sir or Madam, ..."
add /Letters/INVOICE.TXT "Invoice 2024-17"
add "/Photos/Holiday by the sea.jpg" "not really a photo"
add "/Old Drafts/first draft.txt" "A first draft."
add "/Old Drafts/NOTES.TXT" "Notes for the draft."
add /README.TXT "The sample volume of Tarnwick."
add "/Shopping list.txt" "Bread, milk, tea."
add /OLDLOG.TXT "An old log."
mdel -i "$img" "::/Shopping list.txt" ::/OLDLOG.TXT "::/Letters/INVOICE.TXT"
mdeltree -i "$img" "::/Old Drafts"
echo "$img"
