#!/bin/bash
# What `scripts/install-deps run` (scripts/run's first step) installs on a fresh Debian machine,
# resolved by apt against this machine's copy of the archive's index as if nothing were installed:
# every package of the run list is installable, and nothing of the tests' or the packages' tools
# comes with it (wine, the MinGW compilers, the compositors, the Rust crates, ...). Prints how many
# packages that is and how much apt would download. Exits 77 (skipped) where this machine has no
# index of the archive.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# Whatever comes in through these, the run list has pulled in a test's or a package's tool.
not_for_running=(
  'wine*' 'libwine*' 'fonts-wine' '*mingw-w64*' 'nsis' 'zip'
  'sway' 'swayidle' 'weston' 'libweston*' 'grim' 'wtype'
  'gnome-shell' 'kwin-wayland' 'plasma-wayland-protocols'
  'xscreensaver*' 'pulseaudio' 'fluidsynth' 'sox' 'stress-ng' 'strace'
  'clang*' 'libclang*' 'llvm*' 'libgtest-dev' 'libgmock-dev' 'googletest' 'libbenchmark-dev'
  'librust-*' 'rustc' 'cargo' 'lintian' 'devscripts' 'diffoscope*' 'libxml2-utils'
)

mapfile -t run < <("$source_dir/scripts/install-deps" --list run)
[ ${#run[@]} -gt 0 ] || { echo "FAIL: scripts/install-deps --list run printed nothing"; exit 1; }
if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  echo "SKIP: this machine has no index of the Debian archive (apt-get update never ran)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
: >"$work/status"  # a fresh machine: nothing installed, nothing downloaded yet
mkdir -p "$work/archives/partial"
apt_fresh=(apt-get -o "Dir::State::status=$work/status" -o "Dir::Cache::archives=$work/archives"
           -o Debug::NoLocking=1 -o APT::Get::Show-User-Simulation-Note=false)
# What apt would fetch: one line a package, "'URI' name_version_arch.deb size checksum".
if ! "${apt_fresh[@]}" --print-uris -qq install --no-install-recommends "${run[@]}" >"$work/fetched" 2>"$work/errors"; then
  echo "FAIL: apt cannot install the run list on a fresh machine:"
  cat "$work/errors"
  exit 1
fi
declare -A pulled=()
while read -r _ file _; do
  pulled[${file%%_*}]=1
done < <(grep "^'" "$work/fetched")

failures=0
for p in "${run[@]}"; do
  [ -n "${pulled[$p]:-}" ] || { echo "FAIL: $p, on the run list, is not installed"; failures=$((failures + 1)); }
done
for p in "${!pulled[@]}"; do
  for pattern in "${not_for_running[@]}"; do
    # shellcheck disable=SC2053 # a glob pattern on purpose
    if [[ "$p" == $pattern ]]; then
      echo "FAIL: installing for running pulls in $p"
      failures=$((failures + 1))
    fi
  done
done
awk "/^'/ { n++; bytes += \$3 } END { printf \"run list: %d packages to install, %.0f MB to download\\n\", n, bytes / 1e6 }" "$work/fetched"
[ "$failures" -eq 0 ] || exit 1
echo "nothing of the tests' or the packages' tools is installed for running"
