#!/bin/bash
# The Windows zip for installing by hand: windows_zip.sh ZIP VERSION VERSION_TEXT SOURCE_DIR
# Exactly the two savers, the tune and README.txt; each saver of its width; the README says
# where each goes and which version this is.
set -uo pipefail
zip=$1 version=$2 version_text=$3 source_dir=$4

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

[[ -f "$zip" ]] || { echo "FAIL: no zip at $zip (run scripts/package)" >&2; exit 1; }
work=$(mktemp -d /tmp/tunnix-zip.XXXXXX)
trap 'rm -rf -- "$work"' EXIT

echo "unzip -l $(basename "$zip"):"
unzip -l "$zip" | sed 's/^/  /'
unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort >"$work/listing.txt"
printf '%s\n' README.txt kelvaro.mid x64/tunnix.scr x86/tunnix.scr >"$work/expected.txt"
check "the zip holds other files: $(diff "$work/expected.txt" "$work/listing.txt" | grep '^[<>]' | tr '\n' ' ')" \
  cmp -s "$work/expected.txt" "$work/listing.txt"
check "the zip is damaged" unzip -tq "$zip"

unzip -q "$zip" -d "$work/x"
check "x86/tunnix.scr is not a 32-bit Windows program: $(file -b "$work/x/x86/tunnix.scr")" \
  grep -q '^PE32 executable (GUI) Intel 80386' <<<"$(file -b "$work/x/x86/tunnix.scr")"
check "x64/tunnix.scr is not a 64-bit Windows program: $(file -b "$work/x/x64/tunnix.scr")" \
  grep -q '^PE32+ executable (GUI) x86-64' <<<"$(file -b "$work/x/x64/tunnix.scr")"
check "kelvaro.mid is not assets/kelvaro.mid" cmp -s "$source_dir/assets/kelvaro.mid" "$work/x/kelvaro.mid"

readme=$work/x/README.txt
check "README.txt does not have Windows line ends" test "$(grep -c $'\r$' "$readme")" -eq "$(wc -l <"$readme")"
for text in 'x86\tunnix.scr' 'x64\tunnix.scr' kelvaro.mid 'C:\Windows\System32' 'Windows directory' \
            "$version_text" "$version" "tunnix-$version-setup.exe"; do
  check "README.txt does not mention $text" grep -qF -- "$text" "$readme"
done

if ((failures)); then echo "$failures check(s) failed" >&2; exit 1; fi
echo "zip: all checks passed"
