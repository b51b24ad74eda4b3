#!/usr/bin/env bash
# Installs qx from a build directory, stripped, and uninstalls it again.
#
#   install-tree.sh install BUILD PREFIX
#   install-tree.sh uninstall PREFIX
#
# Both honour DESTDIR, as `cmake --install` does. An install keeps CMake's
# record of what it put there, the build's install_manifest.txt, beside the
# program's documentation, with the directories it had to make, which CMake
# does not record: an uninstall removes exactly those, so it needs neither the
# build directory nor the same checkout, and it never touches what another
# install (staged elsewhere, or the Debian package) put in place.
set -euo pipefail

usage() {
  echo "usage: $0 install BUILD PREFIX | uninstall PREFIX" >&2
  exit 2
}

# Where an install keeps its records, relative to DESTDIR: CMake's manifest,
# one file a line, and the directories the install made, one a line with a
# slash at the end, outermost first. Paths in both are as the installed tree
# sees them, without DESTDIR, as CMake writes its manifest.
manifest_of() {
  echo "${1%/}/share/doc/qx/install_manifest.txt"
}
made_directories_of() {
  echo "${1%/}/share/doc/qx/install_directories.txt"
}

# Each directory that holds a file the manifest names, up to the root. (CMake
# ends the manifest's last line without a line end.)
directories_of_manifest() {
  local path
  local -a files=()
  mapfile -t files <"$1"
  for path in "${files[@]}"; do
    while path=$(dirname "$path") && [[ $path != / ]]; do
      echo "$path"
    done
  done | sort -u
}

install_tree() {
  local build=$1 prefix=$2 destdir=${DESTDIR:-} path
  local manifest made_directories
  manifest=$(manifest_of "$prefix")
  made_directories=$(made_directories_of "$prefix")
  # The build's manifest is that of its latest install: one install from a
  # build at a time.
  exec {lock}<"$build"
  flock "$lock"
  # What the install rules put where: an install into a scratch directory,
  # whose manifest names the files as the real install will put them.
  trial=$(mktemp -d)
  trap 'rm -rf "$trial"' EXIT
  DESTDIR=$trial cmake --install "$build" --prefix "$prefix" >/dev/null
  local -a made=()
  # DESTDIR itself, if the install makes it.
  if [[ -n $destdir && ! -d $destdir ]]; then made+=("/"); fi
  # The directories that are not there yet; those an earlier install made
  # stay on the record.
  while IFS= read -r path; do
    if [[ ! -d $destdir$path ]]; then made+=("$path/"); fi
  done < <(directories_of_manifest "$build/install_manifest.txt")
  if [[ -f $destdir$made_directories ]]; then
    mapfile -t -O ${#made[@]} made <"$destdir$made_directories"
  fi

  DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" --strip
  cp "$build/install_manifest.txt" "$destdir$manifest"
  { ((${#made[@]} == 0)) || printf '%s\n' "${made[@]}"; } | sort -u >"$destdir$made_directories"
}

uninstall_tree() {
  local prefix=$1 destdir=${DESTDIR:-} path
  local manifest made_directories
  manifest=$(manifest_of "$prefix")
  made_directories=$(made_directories_of "$prefix")
  if [[ ! -f $destdir$manifest ]]; then
    echo "qx: no install of qx at $destdir$prefix (no $destdir$manifest)" >&2
    exit 1
  fi
  local -a files=()
  mapfile -t files <"$destdir$manifest"
  for path in "${files[@]}"; do
    # Only files under PREFIX, whatever else the manifest may have come to say.
    if [[ $path != "${prefix%/}/"* || $path == */../* ]]; then
      echo "qx: $destdir$manifest names $path, outside $prefix: left alone" >&2
      continue
    fi
    rm -f -- "$destdir$path"
    echo "removed $destdir$path"
  done
  local -a directories=()
  if [[ -f $destdir$made_directories ]]; then
    mapfile -t directories <"$destdir$made_directories"
  fi
  rm -f -- "$destdir$manifest" "$destdir$made_directories"
  # The directories the install made, innermost first, if nothing else has
  # been put in them since.
  while IFS= read -r path; do
    rmdir -- "$destdir$path" 2>/dev/null || true
  done < <(printf '%s\n' "${directories[@]}" | grep '/$' | sort -r)
}

# The records' paths are absolute, as the install rules give them.
absolute() {
  [[ $1 == /* ]] || { echo "qx: PREFIX must be an absolute path, not $1" >&2; exit 2; }
}

case ${1:-} in
  install) (($# == 3)) || usage; absolute "$3"; install_tree "$2" "$3" ;;
  uninstall) (($# == 2)) || usage; absolute "$2"; uninstall_tree "$2" ;;
  *) usage ;;
esac
