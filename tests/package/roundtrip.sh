#!/usr/bin/env bash
# Packs a folder tree with the host packager, lists it with the packager and with the
# installer's own reader (vantor-inspect under Wine), extracts every entry and
# compares the bytes with the originals.
#   roundtrip.sh VANTOR_PACK WINE_RUN PREFIX INSPECT_EXE WORKDIR CODEPAGE
set -euo pipefail
pack=$1 winerun=$2 prefix=$3 inspect=$4 work=$5 codepage=$6

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
inspect() { "$winerun" --prefix "$prefix" "$inspect" "$@"; }

rm -rf "$work"; mkdir -p "$work/tree"
cd "$work/tree"
mkdir -p "PackageFiles/Images" "bin/x64/deep/er" "empty-dir"
printf 'hello' > "PackageFiles/InstallConfig.xml"
: > "PackageFiles/empty.txt"
head -c 70000 /dev/urandom > "bin/x64/deep/er/random.bin"
head -c 1024 /dev/urandom > "bin/exactly-1024.bin"
: > "bin/x64/deep/er/LICENSE"
case $codepage in
  1252) printf 'caf\xc3\xa9' > "PackageFiles/café.txt"; printf 'x' > "bin/Ünïcödé" ;;
  936)  printf '中文' > "PackageFiles/中文.txt"; printf 'x' > "bin/说明" ;;
esac
cd "$work"

"$pack" package tree -o "$work/p.combine" --codepage "$codepage"
"$pack" list "$work/p.combine" --codepage "$codepage" > host.list
inspect package "$(winpath "$work/p.combine")" | tr -d '\r' > win.list
diff -u host.list win.list

count=0
while IFS=$'\t' read -r entry offset size; do
  rel=$(printf '%s' "${entry#\\}" | tr '\\' /)
  out="$work/out/$rel"
  inspect extract "$(winpath "$work/p.combine")" "$entry" "$(winpath "$out")"
  cmp "tree/$rel" "$out"
  [ "$(stat -c %s "$out")" = "$size" ]
  count=$((count + 1))
done < host.list

files=$(find tree -type f | wc -l)
[ "$count" = "$files" ] || { echo "listed $count entries for $files files" >&2; exit 1; }
echo "round trip of $count entries in code page $codepage: identical"
