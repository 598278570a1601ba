#!/usr/bin/env bash
# The identity override as the README writes it, pasted: the build carries
# the identity it names, quotes and blanks as given; a later build that asks
# for no identity carries the product's own again, not the one cached.
#
#   tests/package/IdentityOverrideTest.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/torvane-identity.XXXXXX")
trap 'rm -rf "$work"' EXIT
export BUILD_DIR=$work/build

# Configures as ./run does, builds the product data and prints its identity.
identity_built() {
  (cd "$src" && ./run configure) 2>"$work/configure.err"
  cmake --build "$BUILD_DIR" -j 1 --target torvane_product >/dev/null
  sed -n 's/^const char IdentityText\[\] = "\(.*\)";$/\1/p' "$BUILD_DIR/generated/ProductData.cpp"
}

expect() {  # expect WHAT WANTED GOT
  if [ "$2" != "$3" ]; then
    echo "$1: built \"$3\", wanted \"$2\"" >&2
    exit 1
  fi
  if ! grep -qF "building the identity \"$2\"" "$work/configure.err"; then
    echo "$1: the configure did not say it builds \"$2\":" >&2
    cat "$work/configure.err" >&2
    exit 1
  fi
}

line=$(grep -m 1 -o "^CMAKE_ARGS='-DTORVANE_IDENTITY=\"[^']*\"'" "$src/README.md")
[ -n "$line" ] || { echo "the README has no identity override line" >&2; exit 1; }
wanted=$(printf '%s\n' "$line" | sed 's/^[^"]*"\(.*\)"'"'"'$/\1/')
eval "export $line"
expect "the README's override" "$wanted" "$(identity_built)"

unset CMAKE_ARGS
expect "a plain build after it" "$(head -n 1 "$src/product/identity.txt")" "$(identity_built)"
echo "identity override: \"$wanted\", then the product's own"
