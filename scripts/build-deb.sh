#!/usr/bin/env bash
# Builds the Debian package the Debian way (dpkg-buildpackage, debian/) and
# checks it with lintian.
#
#   build-deb.sh DIR
#
# The package's version is debian/changelog's top entry, and must be the
# project's (CMakeLists.txt's project()). dpkg-buildpackage writes beside the
# tree it builds, so it builds a copy of the tree in DIR/deb/; the package is
# left in DIR, named as Debian names it (qx_VERSION_ARCHITECTURE.deb), and
# its path printed. Fails on a lintian error.
set -euo pipefail

(($# == 1)) || { echo "usage: $0 DIR" >&2; exit 2; }
source_dir=$(realpath "$(dirname "$0")/..")
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
project_version=$(sed -n 's/^project(qx VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
if [[ $version != "$project_version" ]]; then
  echo "qx: debian/changelog is at $version, CMakeLists.txt at $project_version:" \
       "add an entry for $project_version at the top of debian/changelog" >&2
  exit 1
fi
deb=$(realpath -m "$1")/qx_${version}_$(dpkg --print-architecture).deb
work_dir=$(dirname "$deb")/deb
tree="$work_dir/qx-$version"

# The tree as it is, without build directories or the repository.
rm -rf "$work_dir"
mkdir -p "$tree"
tar -C "$source_dir" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . | tar -C "$tree" -xf -

log="$work_dir/build.log"
if ! (cd "$tree" && dpkg-buildpackage -b -us -uc) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "qx: the package build failed; the whole log is $log" >&2
  exit 1
fi
built="$work_dir/$(basename "$deb")"
if [[ ! -f $built ]]; then
  echo "qx: dpkg-buildpackage made no $(basename "$deb"):" $(cd "$work_dir" && ls ./*.deb) >&2
  exit 1
fi
mv "$built" "$deb"

lintian --fail-on error "$deb"
echo "$deb" | sed "s|^$source_dir/||"
