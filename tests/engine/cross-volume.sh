#!/bin/sh
# Gives the test's Wine prefix a folder C:\vantor-engine-xdev that lives on another
# file system (a tmpfs), so that a file in it can be renamed within its folder but not
# moved to the Windows TEMP folder, as with a file on a volume of its own.
#   cross-volume.sh WINE_RUN PREFIX setup|cleanup
# Without a second file system the folder is not made and the tests that need it skip.
set -eu
wine_run=$1
prefix=$2
action=$3
link="$prefix/drive_c/vantor-engine-xdev"

remove_link() {
  target=$(readlink "$link" 2>/dev/null || true)
  rm -f "$link"
  case "$target" in
    /dev/shm/vantor-engine-xdev.*) rm -rf "$target" ;;
  esac
}

if [ "$action" = cleanup ]; then
  remove_link
  exit 0
fi

"$wine_run" --prefix "$prefix" cmd /c exit 0 >/dev/null 2>&1 || true
[ -d "$prefix/drive_c" ] || { echo "cross-volume: no Wine prefix at $prefix" >&2; exit 1; }
remove_link
if [ ! -d /dev/shm ]; then
  echo "cross-volume: no /dev/shm; the cross-volume cases will skip"
  exit 0
fi
target=$(mktemp -d /dev/shm/vantor-engine-xdev.XXXXXX)
if [ "$(stat -c %d "$target")" = "$(stat -c %d "$prefix/drive_c")" ]; then
  echo "cross-volume: /dev/shm is on the prefix's file system; the cross-volume cases will skip"
  rm -rf "$target"
  exit 0
fi
ln -s "$target" "$link"
# A folder in which the first 9999 parking and discard names of a.txt and Tool.dll are
# taken. Made here because Wine creates each new name in a large folder slowly.
mkdir "$target/full"
i=1
while [ $i -le 9999 ]; do
  : > "$target/full/ToDelete_$i.ovf"
  : > "$target/full/Tool.dll_Discard_$i"
  i=$((i + 1))
done
