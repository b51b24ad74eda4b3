#!/usr/bin/env bash
# Builds the Debian package the Debian way (dpkg-buildpackage, debian/) and
# checks it with lintian.
#
#   build-deb.sh VERSION DEB
#
# VERSION is the project's (CMakeLists.txt) and must be debian/changelog's
# too. dpkg-buildpackage writes beside the tree it builds, so it builds a copy
# of the tree in DEB's directory; the package is left at DEB, the rest of the
# build in deb/ beside it. Fails on a lintian error.
set -euo pipefail

(($# == 2)) || { echo "usage: $0 VERSION DEB" >&2; exit 2; }
version=$1
deb=$(realpath -m "$2")
source_dir=$(realpath "$(dirname "$0")/..")
work_dir=$(dirname "$deb")/deb
tree="$work_dir/qx-$version"

changelog_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
if [[ $changelog_version != "$version" ]]; then
  echo "qx: debian/changelog is at $changelog_version, CMakeLists.txt at $version:" \
       "add an entry for $version at the top of debian/changelog" >&2
  exit 1
fi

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
