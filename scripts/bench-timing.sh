# Timing helpers of the search benchmarks (sourced): whole-process runs with /usr/bin/time.
#   best CMD...              "WALL CPU": each the least of $runs runs, in seconds (CPU = user + system)
#   row LABEL OURS PEER GOAL one line: our and the peer's wall and CPU times, their ratios, met or not
#   search_table CLI IMAGE MARKER NOTHING
#                            the three searches of a volume against grep over its image, and the load
#                            alone (a file search of NOTHING, a path that names no file)

best() {
  local t
  t=$(mktemp)
  for _ in $(seq "$runs"); do
    # The output goes to a file, not to /dev/null: grep stops at its first match when it writes
    # to /dev/null, even with -c, and would not read the rest of the image.
    /usr/bin/time -f "%e %U %S" -o "$t" -a "$@" >"$t.out" 2>/dev/null || true
  done
  awk 'NF == 3 { w = $1; c = $2 + $3; if (!n || w < bw) bw = w; if (!n || c < bc) bc = c; n++ }
       END { printf "%.3f %.3f\n", bw, bc }' "$t"
  rm -f "$t" "$t.out"
}

row() {
  echo "$2 $3" | awk -v l="$1" -v g="$4" '{
    rw = $3 / $1; rc = $4 / $2
    printf "%-44s %7.3f s %7.3f s %6.2fx %-7s | %6.3f s %6.3f s %6.2fx %s\n", l, $1, $3, rw, (rw >= g ? "met" : "NOT met"),
           $2, $4, rc, (rc >= g ? "met" : "NOT met") }'
}

header() {
  printf "%-44s %9s %9s %7s %-7s | %8s %8s %7s\n" "search (whole process)" "tarnwick" "grep" "ratio" "" "CPU" "grep" "ratio"
}

search_table() {
  local cli=$1 img=$2 marker=$3 nothing=$4
  local grep_cs grep_ci ours_cs ours_ci ours_files load
  grep_cs=$(best grep -c -F "$marker" "$img")
  grep_ci=$(best grep -c -F -i "$marker" "$img")
  ours_cs=$(best "$cli" --search "$img" --text "$marker" --case-sensitive --clusters)
  ours_ci=$(best "$cli" --search "$img" --text "$marker" --clusters)
  ours_files=$(best "$cli" --search "$img" --text "$marker" --case-sensitive --files)
  load=$(best "$cli" --search "$img" --text "$marker" --files "$nothing")
  header
  row "clusters, case-sensitive vs grep -F (2x)" "$ours_cs" "$grep_cs" 2
  row "clusters, case-insensitive vs grep -Fi (1x)" "$ours_ci" "$grep_ci" 1
  row "every live file vs grep -F (1x)" "$ours_files" "$grep_cs" 1
  echo "load only (the volume and its file tree, part of each search): $load s (wall, CPU)"
}
