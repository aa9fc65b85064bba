#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (apt-get; uses sudo when not root),
# then configures and builds into ./build. Extra arguments go to cmake.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
packages=(
  build-essential cmake ninja-build pkg-config mold
  qt6-base-dev qt6-base-dev-tools libgl-dev libgtest-dev
  sleuthkit mtools dosfstools ntfs-3g fusefat fuse3 exfatprogs exfat-fuse unzip python3 python3-dbus python3-gi dbus-daemon xdg-utils poppler-utils
  xvfb xauth x11-utils
  libewf-dev ewf-tools fdisk e2fsprogs xfsprogs btrfs-progs
  lintian desktop-file-utils appstream man-db
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
cmake -S "$here" -B "$here/build" -G Ninja "$@"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} cmake --build "$here/build" -j "$(nproc)"
