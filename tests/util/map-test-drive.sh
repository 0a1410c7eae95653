#!/bin/sh
# Gives the test's Wine prefix an extra, empty drive Q: on a folder of the build tree,
# so that tests can see what happens on a drive other than the Windows one and in a
# drive root. Makes the prefix first (through wine-run) so that the link lands in a
# complete prefix.
#   map-test-drive.sh WINE_RUN PREFIX FOLDER
set -eu
wine_run=$1
prefix=$2
folder=$3
"$wine_run" --prefix "$prefix" cmd /c exit 0 >/dev/null 2>&1 || true
[ -d "$prefix/dosdevices" ] || { echo "map-test-drive: no Wine prefix at $prefix" >&2; exit 1; }
rm -rf "$folder"
mkdir -p "$folder"
ln -sfn "$folder" "$prefix/dosdevices/q:"
