# Sourced by the test scripts that read a folder of ../shared (sample volumes, benchmark generator).
#   shared_data_or_skip FOLDER [FILE]
# Returns when FOLDER (and FOLDER/FILE) is there. Otherwise, as on a fresh clone, the test reports
# itself skipped (exit 77, its SKIP_RETURN_CODE); with TARNWICK_REQUIRE_SHARED=1 (CI) it fails.
# TARNWICK_HIDE_SHARED=1 makes the folder count as absent (CI's run that requires those tests to skip).
shared_data_or_skip() {
  if [ "${TARNWICK_HIDE_SHARED:-0}" != 0 ]; then
    echo "skipped: the shared folder $1 is hidden (TARNWICK_HIDE_SHARED is set)"
    exit 77
  fi
  if [ ! -d "$1" ] || { [ -n "${2:-}" ] && [ ! -e "$1/$2" ]; }; then
    if [ "${TARNWICK_REQUIRE_SHARED:-0}" != 0 ]; then
      echo "$(basename "$0"): the shared folder $1 is absent (TARNWICK_REQUIRE_SHARED is set)" >&2
      exit 1
    fi
    echo "skipped: the shared folder $1 is absent (it lies beside the repository, in ../shared)"
    exit 77
  fi
}
