#!/bin/sh
# Unpacks the Debian source package of the installed package PACKAGE (the same version) into DIR,
# unless DIR/MARKER is there already: for the builds that compile a dependency's own source
# (Highway's target choice, codecs/highway.cmake; libsoxr for the web page, web/soxr.cmake; both through cmake/debian_source.cmake). It
# reads the machine's own Debian sources with the deb-src type through a private apt
# configuration in a folder of its own beside DIR: the system's apt state is left as it is, and
# root is not needed.
#
# Usage: debian_source.sh PACKAGE DIR MARKER
set -eu

if [ $# -ne 3 ]; then
  echo "usage: $0 PACKAGE DIR MARKER" >&2
  exit 2
fi
package=$1
dir=$2
marker=$3
if [ -e "$dir/$marker" ]; then exit 0; fi

version=$(dpkg-query -W -f='${source:Version}' "$package")
source_name=$(dpkg-query -W -f='${source:Package}' "$package")

mkdir -p "$(dirname "$dir")"
work=$(mktemp -d "$dir.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/lists/partial" "$work/parts" "$work/download"

# The enabled sources, as deb-src: one-line lists and deb822 files alike.
: >"$work/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >>"$work/sources.list"
done
for parts in /etc/apt/sources.list.d/*.sources; do
  [ -f "$parts" ] && sed 's/^Types:.*/Types: deb-src/' "$parts" >"$work/parts/$(basename "$parts")"
done

apt() {
  apt-get -q -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts="$work/parts" \
    -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=true "$@"
}
apt update >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }
(cd "$work/download" && apt source --download-only "$source_name=$version") >"$work/source.log" 2>&1 ||
  { cat "$work/source.log" >&2; exit 1; }
dpkg-source -x "$work/download/${source_name}_${version#*:}.dsc" "$work/tree" >"$work/unpack.log" 2>&1 ||
  { cat "$work/unpack.log" >&2; exit 1; }

# Another build may have unpacked it meanwhile; either tree is the same.
mv -T "$work/tree" "$dir" 2>/dev/null || [ -e "$dir/$marker" ]
