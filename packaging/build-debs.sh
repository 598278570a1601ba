#!/usr/bin/env bash
# The Debian packages, built twice from one source and compared byte for byte.
#
#   packaging/build-debs.sh OUT_DIR
#
# The source is what git tracks in the working tree (committed or not; files
# git does not track are left out, and named). It is unpacked twice below
# OUT_DIR/work and each copy built with `dpkg-buildpackage -b -us -uc`, without
# the tests (./run test runs them): the second in another folder, time zone,
# locale and umask, so that none of them can reach the packages. Every .deb of
# the first build must equal the second's; they are then copied into OUT_DIR.
#
# Environment: JOBS (default 2): parallel jobs of each build.
set -euo pipefail
out=${1:?usage: packaging/build-debs.sh OUT_DIR}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$out/work
rm -rf "$work"
mkdir -p "$work"

cd "$source_dir"
# The working tree as a commit of its own (nothing in the repository changes).
tree=$(git stash create)
tree=${tree:-HEAD}
untracked=$(git ls-files --others --exclude-standard)
if [ -n "$untracked" ]; then
  echo "build-debs: not in the packages, as git does not track them:" >&2
  printf '  %s\n' $untracked >&2
fi
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
upstream=${version%-*}

build_one() {  # NAME, then environment settings for the build
  local name=$1
  shift
  mkdir -p "$work/$name"
  git archive --prefix="torvane-$upstream/" "$tree" | tar -x -C "$work/$name"
  echo "build-debs: building copy $name ($*)"
  if ! (cd "$work/$name/torvane-$upstream" &&
        env "$@" DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -b -us -uc \
          >"$work/$name.log" 2>&1); then
    tail -n 40 "$work/$name.log" >&2
    echo "build-debs: copy $name failed to build; its log: $work/$name.log" >&2
    return 1
  fi
}

build_one a TZ=UTC LC_ALL=C.UTF-8
(umask 0077 && build_one b-elsewhere TZ=Pacific/Chatham LC_ALL=C)

same=1
found=0
for deb in "$work"/a/*.deb; do
  found=1
  name=$(basename "$deb")
  other=$work/b-elsewhere/$name
  if [ ! -e "$other" ]; then
    echo "build-debs: $name came from the first build only" >&2
    same=0
  elif cmp -s "$deb" "$other"; then
    echo "build-debs: $name: the same bytes from both builds ($(sha256sum <"$deb" | cut -c1-16))"
  else
    echo "build-debs: $name differs between the builds (diffoscope $deb $other shows where)" >&2
    same=0
  fi
done
[ "$found" -eq 1 ] || { echo "build-debs: the build made no .deb" >&2; exit 1; }
[ "$same" -eq 1 ] || exit 1
rm -f "$out"/*.deb
cp "$work"/a/*.deb "$out"/
echo "build-debs: the packages are in $out"
