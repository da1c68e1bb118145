#!/bin/bash
# Two builds of one source give the same bytes, and the Linux program carries its hardening.
#   reproducible.sh           this checkout's programs and packages (as scripts/package left them
#                             in build/) against those of a fresh copy built now
#   reproducible.sh --copies  two fresh copies, one after the other (nothing needs to be built here)
# A copy is a clone of this checkout's HEAD with its uncommitted changes and new files, in a
# temporary folder of another name and depth, built and packaged by its own scripts/package in
# fresh build trees, without ccache (a cache would hand both builds the same objects and hide a
# path in them), in another time zone and under another umask. Then:
#   - every program and package is the same byte for byte; diffoscope's report on each that is not
#     goes to build/reproducible/<file>.diffoscope.txt, and its start to the output;
#   - no program holds the folder it was built in;
#   - the Windows programs, built and packaged, carry the last commit's time as their link time;
#   - hardening-check passes on build/linux/tunnix and on the packaged /usr/bin/tunnix.
# Run by scripts/test after the other tests; it builds the three presets once more.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mode=${1:-}
[[ -z "$mode" || "$mode" == --copies ]] || { echo "usage: $0 [--copies]" >&2; exit 2; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

work=$(mktemp -d /tmp/tunnix-reproducible.XXXXXX)
trap 'rm -rf -- "$work"' EXIT
trap 'exit 130' INT TERM
reports=$source_dir/build/reproducible
rm -rf -- "$reports"
mkdir -p "$reports"

head=$(git -C "$source_dir" rev-parse HEAD) || { echo "FAIL: $source_dir is not a git checkout" >&2; exit 1; }
source_date=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}

# make_copy DIR: HEAD, then the checkout's changes to it and its new (not ignored) files.
make_copy() {
  local dir=$1
  mkdir -p "$(dirname "$dir")"
  git clone --quiet --no-checkout --no-hardlinks "$source_dir" "$dir" &&
    git -C "$dir" checkout --quiet --detach "$head" || return 1
  if ! git -C "$source_dir" diff --quiet HEAD; then
    git -C "$source_dir" diff --binary HEAD | git -C "$dir" apply --binary || return 1
  fi
  (cd "$source_dir" && git ls-files -z --others --exclude-standard | tar --null -T - -cf -) |
    tar -xf - -C "$dir"
}

# build_copy DIR ZONE UMASK: the copy's own scripts/package, in fresh build trees, no ccache.
build_copy() {
  local dir=$1 zone=$2 mask=$3 start=$SECONDS
  make_copy "$dir" || { echo "FAIL: could not copy the source to $dir" >&2; return 1; }
  echo "building and packaging a copy in $dir (TZ=$zone, umask $mask)"
  (
    umask "$mask"
    export TZ=$zone CCACHE_DISABLE=1
    unset CCACHE_BASEDIR CCACHE_NOHASHDIR CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
    "$dir/scripts/package"
  ) >"$work/$(basename "$dir").log" 2>&1 || {
    tail -n 40 "$work/$(basename "$dir").log" >&2
    echo "FAIL: scripts/package failed in $dir" >&2
    return 1
  }
  echo "  built and packaged in $((SECONDS - start)) s"
}

if [[ "$mode" == --copies ]]; then
  first=$work/first/tunnix
  second=$work/another/folder/named/differently
  build_copy "$first" UTC 022 || exit 1
  build_copy "$second" RPR-14 002 || exit 1
else
  first=$source_dir
  second=$work/another/folder/named/differently
  [[ -d "$first/build/packages" ]] || { echo "FAIL: no packages in $first/build (run scripts/package)" >&2; exit 1; }
  # A build configured at an earlier commit carries that commit's time: not this source's build.
  # A build through ccache with a base_dir has relative source paths in its debug information
  # where a plain build has mapped absolute ones: not comparable.
  for preset in linux win32 win64; do
    if grep -q '^CMAKE_CXX_COMPILER_LAUNCHER:.*ccache' "$first/build/$preset/CMakeCache.txt" 2>/dev/null; then
      echo "FAIL: build/$preset is built through ccache, whose base_dir rewrites source paths: use --copies" >&2
      exit 1
    fi
    built=$(cat "$first/build/$preset/generated/source_date_epoch" 2>/dev/null)
    [[ "$built" == "$source_date" ]] || {
      echo "FAIL: build/$preset was configured for the source date '$built', not $source_date (this commit's): run scripts/package again" >&2
      exit 1
    }
  done
  build_copy "$second" RPR-14 002 || exit 1
fi

programs=(build/linux/tunnix build/win32/tunnix.scr build/win64/tunnix.scr)
packages=()
for f in "$first"/build/packages/*; do packages+=("build/packages/$(basename "$f")"); done
check "no packages in $first/build/packages" test ${#packages[@]} -gt 0
check "the two builds made different packages: $(ls "$first/build/packages" | tr '\n' ' ')/ $(ls "$second/build/packages" | tr '\n' ' ')" \
  test "$(ls "$first/build/packages")" = "$(ls "$second/build/packages")"

same=()
for f in "${programs[@]}" "${packages[@]}"; do
  a=$first/$f b=$second/$f
  [[ -f "$a" && -f "$b" ]] || { fail "$f is missing in one of the builds"; continue; }
  if cmp -s "$a" "$b"; then
    same+=("$f")
    continue
  fi
  report=$reports/$(basename "$f").diffoscope.txt
  timeout 900 diffoscope --no-progress --text "$report" "$a" "$b" >/dev/null 2>"$report.stderr"
  fail "$f differs between the two builds; diffoscope's report: $report"
  sed -n '1,60p' "$report" | sed 's/^/  /' >&2
done
echo "the same in both builds:"
for f in "${same[@]}"; do printf '  %-48s %10d bytes  %s\n' "$f" "$(stat -c %s "$first/$f")" "$(sha256sum "$first/$f" | cut -c1-16)"; done

# No build folder in the programs (the package's copies are stripped from these).
for tree in "$first" "$second"; do
  for f in "${programs[@]}"; do
    [[ -f "$tree/$f" ]] || continue
    check "$tree/$f holds the folder it was built in" bash -c "! grep -qaF '$tree' '$tree/$f'"
  done
done

# The Windows programs' link time (COFF header, 8 bytes after "PE\0\0") is the source date, in
# the build trees and in the packages.
pe_time() {
  local pe
  pe=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
  od -An -tu4 -j $((pe + 8)) -N 4 "$1" | tr -d ' '
}
zip_file=$(ls "$first"/build/packages/*.zip 2>/dev/null | head -n 1)
mkdir -p "$work/zip"
[[ -n "$zip_file" ]] && unzip -q -o "$zip_file" x86/tunnix.scr x64/tunnix.scr -d "$work/zip"
for f in "$first/build/win32/tunnix.scr" "$first/build/win64/tunnix.scr" "$work/zip/x86/tunnix.scr" "$work/zip/x64/tunnix.scr"; do
  [[ -f "$f" ]] || { fail "no $f"; continue; }
  stamp=$(pe_time "$f")
  check "${f#"$work/"} is stamped $stamp ($(date -u -d "@$stamp" +%FT%TZ)), not the source date $source_date" \
    test "$stamp" = "$source_date"
done

# Debian's hardening, in the build tree and in the package. Every check but control-flow
# integrity, which no program linked on Debian 12 passes (cmake/hardening.cmake says why).
deb=$(ls "$first"/build/packages/*.deb 2>/dev/null | head -n 1)
[[ -n "$deb" ]] && dpkg-deb -x "$deb" "$work/deb"
for f in "$first/build/linux/tunnix" "$work/deb/usr/bin/tunnix"; do
  [[ -f "$f" ]] || { fail "no $f"; continue; }
  hardening-check --nocfprotection "$f" >"$work/hardening.txt" 2>&1
  status=$?
  sed 's/^/  /' "$work/hardening.txt"
  check "hardening-check fails on ${f#"$work/"}" test "$status" -eq 0
done

if ((failures)); then echo "$failures check(s) failed" >&2; exit 1; fi
echo "reproducible and hardened: all checks passed"
