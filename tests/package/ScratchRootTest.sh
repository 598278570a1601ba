#!/usr/bin/env bash
# The Debian packages, unpacked into a scratch root and run from there.
# torvane-cli first and alone: it needs nothing of the window's (no Qt, X11,
# GL or ICU in its dependencies or its programs' libraries), starts without
# the build folder, carries its images and updates a simulated module whose
# flash then holds the image. Then the window's package beside it: its files,
# the documentation it shares, and the window opening.
#
#   tests/package/ScratchRootTest.sh TORVANE-CLI.deb TORVANE.deb
set -euo pipefail
cli_deb=$(realpath "$1")
gui_deb=$(realpath "$2")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-package.XXXXXX")
sim_pid=
gui_pid=
cleanup() {
  for pid in $sim_pid $gui_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "package test: $*" >&2; exit 1; }

root=$work/root
bin=$root/usr/bin
export TORVANE_CONFIG_DIR=$work/config XDG_RUNTIME_DIR=$work/runtime XDG_STATE_HOME=$work/state
mkdir -p "$TORVANE_CONFIG_DIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# check_files PACKAGE.deb FILE...: each file is in the root and in that package.
check_files() {
  local deb=$1 listing
  shift
  listing=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./##')
  for f in "$@"; do
    [ -e "$root/$f" ] || fail "$f is missing from the root"
    grep -qx "$f" <<<"$listing" || fail "$f is not in $(basename "$deb")"
  done
}

echo "== torvane-cli alone"
dpkg-deb -x "$cli_deb" "$root"
check_files "$cli_deb" usr/bin/torvane-cli usr/bin/torvane-bootsim \
  usr/share/man/man1/torvane-cli.1.gz usr/share/man/man1/torvane-bootsim.1.gz \
  usr/share/bash-completion/completions/torvane-cli usr/lib/udev/rules.d/70-torvane-serial.rules \
  usr/share/doc/torvane-cli/copyright usr/share/doc/torvane-cli/changelog.Debian.gz \
  usr/share/doc/torvane-cli/guide.md usr/share/doc/torvane-cli/images/main-window-success.png
[ ! -e "$bin/torvane" ] || fail "the window is in torvane-cli's package"
depends=$(dpkg-deb -f "$cli_deb" Depends)
echo "Depends: $depends"
if grep -Eiq 'qt|libx11|libgl|libicu|libxkb|libxcb' <<<"$depends"; then
  fail "torvane-cli depends on the window's libraries: $depends"
fi
for program in torvane-cli torvane-bootsim; do
  needed=$(readelf -d "$bin/$program" | awk '/NEEDED/{print $NF}' | tr -d '[]' | tr '\n' ' ')
  if grep -Eiq 'qt|libx11|libgl|libicu' <<<"$needed"; then fail "$program links $needed"; fi
done
for page in torvane-cli torvane-bootsim; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q "^\.SH NAME" || fail "$page(1) is not a man page"
done
zcat "$root/usr/share/man/man1/torvane-cli.1.gz" | grep -q '^\.SH FILES' || fail "torvane-cli(1) has no FILES"
zcat "$root/usr/share/man/man1/torvane-cli.1.gz" | grep -q '^\.SH ENVIRONMENT' || fail "torvane-cli(1) has no ENVIRONMENT"
bash -n "$root/usr/share/bash-completion/completions/torvane-cli"
bash "$source_dir/tests/package/CompletionTest.sh" "$root/usr/share/bash-completion/completions/torvane-cli" "$bin/torvane-cli" ||
  fail "the packaged completion does not complete what torvane-cli takes"

echo "== the udev rule, as udev runs it on made-up devices"
udev_status=0
bash "$source_dir/tests/package/UdevRuleTest.sh" "$root/usr/lib/udev/rules.d/70-torvane-serial.rules" || udev_status=$?
[ "$udev_status" -eq 0 ] || [ "$udev_status" -eq 77 ] || fail "the udev rule does not do what it says"

echo "== torvane-cli --version"
"$bin/torvane-cli" --version || fail "torvane-cli --version failed"

echo "== torvane-cli images"
images=$("$bin/torvane-cli" images)
echo "$images"
[ -n "$images" ] || fail "torvane-cli images printed nothing"

echo "== an update against the simulated module"
"$bin/torvane-bootsim" --chip 252 --loader-version 10 --hardware 26 --preparation 0x84 --com COM7 \
  --expect-image "$source_dir/product/images/kbv7e-33fj64.hex" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/sim.out" ] && break
  sleep 0.05
done
[ -s "$work/sim.out" ] || { cat "$work/sim.err" >&2; fail "the simulated module did not start"; }
"$bin/torvane-cli" update --port COM7 || fail "torvane-cli update ended with $?"
kill -INT "$sim_pid"
sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=
grep -E "check" "$work/sim.err" || true
[ "$sim_status" -eq 0 ] || fail "the module's flash does not hold the image"

echo "== the window's package beside it"
dpkg-deb -x "$gui_deb" "$root"
check_files "$gui_deb" usr/bin/torvane usr/share/applications/torvane.desktop \
  usr/share/icons/hicolor/48x48/apps/torvane.png usr/share/icons/hicolor/128x128/apps/torvane.png \
  usr/share/icons/hicolor/scalable/apps/torvane.svg usr/share/metainfo/com.oskel.torvane.metainfo.xml \
  usr/share/man/man1/torvane.1.gz usr/share/doc/torvane
dpkg-deb -f "$gui_deb" Depends | grep -q "torvane-cli (= $(dpkg-deb -f "$cli_deb" Version))" ||
  fail "torvane does not depend on this torvane-cli"
# The documentation folder is torvane-cli's: the guide is where the window says.
[ "$(readlink "$root/usr/share/doc/torvane")" = torvane-cli ] || fail "/usr/share/doc/torvane is not torvane-cli's folder"
[ -e "$root/usr/share/doc/torvane/guide.md" ] || fail "the window's guide is not in /usr/share/doc/torvane"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/torvane.desktop"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.oskel.torvane.metainfo.xml"
fi
zcat "$root/usr/share/man/man1/torvane.1.gz" | grep -q "^\.SH ENVIRONMENT" || fail "torvane(1) has no ENVIRONMENT"

echo "== the window, offscreen"
QT_QPA_PLATFORM=offscreen "$bin/torvane" >"$work/gui.log" 2>&1 &
gui_pid=$!
sleep 2
if ! kill -0 "$gui_pid" 2>/dev/null; then
  cat "$work/gui.log" >&2
  gui_status=0
  wait "$gui_pid" || gui_status=$?
  gui_pid=
  fail "torvane ended at start-up with $gui_status"
fi
kill "$gui_pid"
wait "$gui_pid" 2>/dev/null || true
gui_pid=
echo "== the packages work from a scratch root"
