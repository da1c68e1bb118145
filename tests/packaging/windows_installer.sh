#!/bin/bash
# The Windows installer tried under wine in a fresh prefix:
#   windows_installer.sh ARCH SETUP.EXE ZIP VERSION
# ARCH is win64 (64-bit Windows: the 64-bit saver, the 64-bit registry) or win32. The files
# installed are compared with the zip's (x86/tunnix.scr, x64/tunnix.scr, kelvaro.mid), which
# the same packaging step makes from the same files.
#
# A second installer started while one runs ends at once (exit code 3) and changes nothing.
# Silent install; the saver, the tune and the registry values where they belong; the installed
# saver run with the loader of its width shows the tunnel and opens the tune from the Windows
# directory (seen in wine's +mcimidi trace: the file named, its header read, play started);
# silent uninstall takes away exactly what was installed, gives the screen saver choice back
# and leaves control.ini byte for byte. Then a tune that was there before the install, and one
# the user copied over ours before an upgrade, are left alone by both; one byte for byte ours
# goes with the uninstall.
set -uo pipefail
arch=$1 setup=$2 zip=$3 version=$4 nsi=${5:-}
wine_dir=/usr/lib/wine

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

[[ -f "$setup" ]] || { echo "FAIL: no installer at $setup (run scripts/package)" >&2; exit 1; }
[[ -f "$zip" ]] || { echo "FAIL: no zip at $zip (run scripts/package)" >&2; exit 1; }
[[ -x $wine_dir/wine ]] || { echo "FAIL: the 32-bit wine loader is missing (wine32:i386)" >&2; exit 1; }
# The installer is a 32-bit program (it must run on 32-bit Windows too). A kernel without
# 32-bit support cannot start its loader (the shell says 126). Then the 64-bit case tries the
# installer's own script (CPack's project.nsi, kept beside the package) built for amd64, which
# runs the same install and uninstall steps; the 32-bit case cannot be tried at all.
installer_loader=$wine_dir/wine
rc=0
$wine_dir/wine --version >/dev/null 2>&1 || rc=$?
if [[ $rc -eq 126 ]]; then
  if [[ "$arch" == win32 || ! -f "$nsi" ]]; then
    echo "SKIP: this machine's kernel cannot run 32-bit programs, and the installer is one"
    exit 77
  fi
  installer_loader=$wine_dir/wine64
fi

work=$(mktemp -d /tmp/tunnix-installer.XXXXXX)
prefix=$work/prefix
c=$prefix/drive_c
xvfb_pid= saver_pid=
cleanup() {
  [[ -n "$saver_pid" ]] && kill "$saver_pid" 2>/dev/null
  # Gone before its prefix is: another run's new prefix may reuse the folder's inode number,
  # by which wine finds a prefix's server.
  WINEPREFIX=$prefix $wine_dir/wineserver -k 2>/dev/null
  WINEPREFIX=$prefix timeout 60 $wine_dir/wineserver -w 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf -- "$work"
}
trap cleanup EXIT
if [[ "$installer_loader" == */wine64 ]]; then
  echo "NOTE: this machine's kernel cannot run 32-bit programs: trying $nsi built for amd64"
  sed "s|^OutFile .*|OutFile \"$work/setup-amd64.exe\"|" "$nsi" >"$work/amd64.nsi"
  makensis -V2 "-XTarget amd64-unicode" "$work/amd64.nsi" >"$work/makensis.log" 2>&1 ||
    { cat "$work/makensis.log" >&2; echo "FAIL: makensis could not build $nsi for amd64" >&2; exit 1; }
  setup=$work/setup-amd64.exe
fi
stage=$work/expected
unzip -q "$zip" -d "$stage" || { echo "FAIL: cannot unpack $zip" >&2; exit 1; }
if [[ "$arch" == win64 ]]; then
  saver_src=$stage/x64/tunnix.scr saver_loader=$wine_dir/wine64 reg_view=/reg:64 other_view=/reg:32
else
  saver_src=$stage/x86/tunnix.scr saver_loader=$wine_dir/wine reg_view= other_view=
fi

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    ((SECONDS >= deadline)) && return 1
    sleep 0.2
  done
}

# A private Xvfb; it tells its display number on descriptor 3.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -br 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display") XAUTHORITY=/dev/null HOME=$work
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export PATH=$wine_dir:/usr/bin:/bin

reg_loader=$wine_dir/wine64
[[ "$arch" == win32 ]] && reg_loader=$wine_dir/wine
# On a busy machine wine's loader now and then fails to start reg.exe at all ("ShellExecuteEx
# failed"), which says nothing of the registry: that attempt is made again.
reg() {
  local out rc attempt
  for attempt in 1 2 3 4 5; do
    out=$(timeout 120 "$reg_loader" reg "$@" 2>>"$work/reg.err")
    rc=$?
    [[ $out == *"ShellExecuteEx failed"* ]] || break
    echo "reg $* could not be started (attempt $attempt)" >>"$work/reg.err"
    sleep 1
  done
  [[ -z $out ]] || printf '%s\n' "$out"
  return $rc
}
# The data of value $2 under key $1 in the native view, or nothing.
reg_value() {
  local out data
  out=$(reg query "$1" /v "$2" $reg_view | tr -d '\r')
  data=$(awk -v name="$2" 'tolower($1) == tolower(name) { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print; exit }' <<<"$out")
  [[ -n "$data" ]] || echo "reg query $1 /v $2 $reg_view gave: [$out] $(tail -n 3 "$work/reg.err" 2>/dev/null)" >&2
  printf '%s\n' "$data"
}
# wine's reg tells a missing key by its exit code (its message goes to standard output).
key_absent() { ! reg query "$@" >/dev/null; }
settle() { timeout 300 "$wine_dir/wineserver" -w; }
listing() { (cd "$c" && find . -path ./users -prune -o -print | LC_ALL=C sort); }

timeout 300 "$installer_loader" wineboot -i >/dev/null 2>&1
settle
[[ -d "$c/windows/system32" ]] || { echo "FAIL: wineboot did not make the prefix" >&2; exit 1; }

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tunnix'
desktop_key='HKCU\Control Panel\Desktop'
lower() { tr '[:upper:]' '[:lower:]' <<<"$1"; }

# Before the install: the user's settings, with a section of another program, and (on win64)
# an earlier screen saver choice that the uninstaller gives back.
printf '[Other Program]\r\nKeep=this\r\n\r\n[Screen Saver.Tunnix]\r\nSpeed= 1\r\nSize= 0\r\nMusic= 1\r\n' >"$c/windows/control.ini"
cp -- "$c/windows/control.ini" "$work/control.ini.before"
previous_saver=
if [[ "$arch" == win64 ]]; then
  previous_saver='C:\windows\system32\scrnsave.scr'
  reg add "$desktop_key" /v SCRNSAVE.EXE /t REG_SZ /d "$previous_saver" /f >/dev/null
fi
listing >"$work/before.txt"

# Two installers at once: while one waits on its first page, a second one says that one is
# already running and ends, installing and registering nothing.
"$installer_loader" "$setup" >/dev/null 2>&1 &
first_pid=$!
first_shows() { xdotool search --name '^Tunnix Setup' >/dev/null 2>&1; }
check "the first installer's window did not appear within 120 s" wait_for 120 first_shows
timeout 120 "$installer_loader" "$setup" /S
rc=$?
check "a second installer at once ended with $rc, not 3 (already running)" test "$rc" -eq 3
check "a second installer at once installed the saver" test ! -e "$c/windows/system32/tunnix.scr"
check "a second installer at once registered an uninstaller" key_absent "$uninstall_key" $reg_view
kill "$first_pid" 2>/dev/null
wait "$first_pid" 2>/dev/null
timeout 60 "$wine_dir/wineserver" -k
settle
listing >"$work/after-two.txt"
check "two installers at once left files: $(diff "$work/before.txt" "$work/after-two.txt" | tr '\n' ' ')" \
  cmp -s "$work/before.txt" "$work/after-two.txt"

# Silent install: the installer is a 32-bit program on either Windows (bar the amd64 build above).
timeout 300 "$installer_loader" "$setup" /S
rc=$?
settle
check "the silent install ended with $rc" test "$rc" -eq 0

check "the saver in system32 is not the $arch build" cmp -s "$saver_src" "$c/windows/system32/tunnix.scr"
if [[ "$arch" == win64 ]]; then
  check "a saver was put in syswow64 on 64-bit Windows" test ! -e "$c/windows/syswow64/tunnix.scr"
fi
check "the tune in the Windows directory is not the packaged one" cmp -s "$stage/kelvaro.mid" "$c/windows/kelvaro.mid"
check "the installer changed control.ini" cmp -s "$work/control.ini.before" "$c/windows/control.ini"

saver_path=$(reg_value "$desktop_key" SCRNSAVE.EXE)
check "SCRNSAVE.EXE is '$saver_path', not the installed saver" test "$(lower "$saver_path")" = 'c:\windows\system32\tunnix.scr'
declare -A expect=(
  [DisplayName]='Tunnix Screen Saver'
  [DisplayVersion]=$version
  [Publisher]='The Tunnix makers'
  [DisplayIcon]='C:\windows\system32\tunnix.scr,0'
  [UninstallString]='"C:\Program Files\Tunnix\uninstall.exe"'
  [QuietUninstallString]='"C:\Program Files\Tunnix\uninstall.exe" /S'
)
echo "Registry after the install ($uninstall_key, ${reg_view:-native view}):"
reg query "$uninstall_key" $reg_view | tr -d '\r' | sed 's/^/  /'
for name in "${!expect[@]}"; do
  got=$(reg_value "$uninstall_key" "$name")
  check "$name is '$got', not '${expect[$name]}'" test "$(lower "$got")" = "$(lower "${expect[$name]}")"
done
size=$(reg_value "$uninstall_key" EstimatedSize)
bytes=$(($(stat -c %s "$c/windows/system32/tunnix.scr") + $(stat -c %s "$c/windows/kelvaro.mid") + \
         $(stat -c %s "$c/Program Files/Tunnix/uninstall.exe" 2>/dev/null || echo 0)))
check "EstimatedSize is '$size', not the $(((bytes + 1023) / 1024)) KB installed" \
  test "$((size))" -eq $(((bytes + 1023) / 1024))
if [[ -n "$other_view" ]]; then
  check "the uninstaller is registered in the 32-bit registry view too" \
    key_absent "$uninstall_key" $other_view
fi

# The installed saver, run by the loader of its width, with wine's MIDI sequencer traced.
WINEDEBUG=+mcimidi "$saver_loader" 'C:\windows\system32\tunnix.scr' /s 2>"$work/saver.log" &
saver_pid=$!
# Size 0: the 240 x 180 frames in the middle of the 800 x 600 screen, black around them.
tunnel_shows() {
  import -window root -depth 8 "$work/shot.png" 2>/dev/null || return 1
  local inside outside
  inside=$(convert "$work/shot.png" -crop 240x180+280+210 +repage -format '%[fx:mean]' info:) || return 1
  outside=$(convert "$work/shot.png" -fill black -draw 'rectangle 280,210 519,389' -format '%[fx:maxima]' info:) || return 1
  awk -v i="$inside" -v o="$outside" 'BEGIN { exit !(i > 0.05 && o == 0) }'
}
check "the installed saver did not show the tunnel within 60 s" wait_for 60 tunnel_shows
tracks=$(od -An -j10 -N2 -tu1 "$stage/kelvaro.mid" | awk '{ printf "0x%04X", $1 * 256 + $2 }')
tune_played() {
  grep -qiF 'MIDI_mciOpen MCI_OPEN_ELEMENT L"C:\\windows\\kelvaro.mid"' "$work/saver.log" &&
    grep -qF "nTracks=$tracks" "$work/saver.log" &&
    grep -qF 'MIDI_mciPlay' "$work/saver.log"
}
check "the saver did not open and play C:\\windows\\kelvaro.mid ($tracks tracks)" wait_for 30 tune_played
kill "$saver_pid" 2>/dev/null
wait "$saver_pid" 2>/dev/null
saver_pid=
timeout 60 "$wine_dir/wineserver" -k
settle

# Silent uninstall, as Add or Remove Programs would run it. The uninstaller goes on from a
# copy of itself in the temporary folder; the wineserver's end is the uninstall's end.
quiet=$(reg_value "$uninstall_key" QuietUninstallString)
exe=${quiet#\"}; exe=${exe%%\"*}
timeout 300 "$installer_loader" "$exe" /S
rc=$?
settle
check "the silent uninstall ended with $rc" test "$rc" -eq 0
listing >"$work/after.txt"
check "the uninstall did not take away exactly what the install put there: $(diff "$work/before.txt" "$work/after.txt" | tr '\n' ' ')" \
  cmp -s "$work/before.txt" "$work/after.txt"
check "control.ini changed" cmp -s "$work/control.ini.before" "$c/windows/control.ini"
check "the uninstall key is still there" key_absent "$uninstall_key" $reg_view
saver_path=$(reg_value "$desktop_key" SCRNSAVE.EXE)
check "SCRNSAVE.EXE is '$saver_path' after the uninstall, not '$previous_saver'" test "$saver_path" = "$previous_saver"

# A tune that was there before is not the installer's: kept through install and uninstall.
printf 'MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x0c\0\x90\x3c\x40\x60\x80\x3c\x40\0\xff\x2f\0' >"$c/windows/kelvaro.mid"
cp -- "$c/windows/kelvaro.mid" "$work/tune.before"
timeout 300 "$installer_loader" "$setup" /S
settle
check "the installer replaced a tune that was already there" cmp -s "$work/tune.before" "$c/windows/kelvaro.mid"
check "the second install did not put the saver in place" cmp -s "$saver_src" "$c/windows/system32/tunnix.scr"
timeout 300 "$installer_loader" "$exe" /S
settle
check "the uninstaller removed a tune it had not installed" cmp -s "$work/tune.before" "$c/windows/kelvaro.mid"
check "the second uninstall left the saver" test ! -e "$c/windows/system32/tunnix.scr"

# The user's own tune copied over ours: an upgrade (the installer run again) keeps it, and so
# does the uninstall. Whose the tune is is told by its content alone.
rm -f -- "$c/windows/kelvaro.mid"
timeout 300 "$installer_loader" "$setup" /S
settle
check "the third install did not put the packaged tune in place" cmp -s "$stage/kelvaro.mid" "$c/windows/kelvaro.mid"
cp -- "$work/tune.before" "$c/windows/kelvaro.mid"
timeout 300 "$installer_loader" "$setup" /S
settle
check "an upgrade replaced the tune the user had copied over ours" cmp -s "$work/tune.before" "$c/windows/kelvaro.mid"
timeout 300 "$installer_loader" "$exe" /S
settle
check "the uninstaller removed the tune the user had copied over ours" cmp -s "$work/tune.before" "$c/windows/kelvaro.mid"

# A tune byte for byte ours that was there before the install is ours as far as anyone can
# tell: an install leaves it as it is, the uninstall takes it away.
cp -- "$stage/kelvaro.mid" "$c/windows/kelvaro.mid"
timeout 300 "$installer_loader" "$setup" /S
settle
check "the install did not keep the packaged tune" cmp -s "$stage/kelvaro.mid" "$c/windows/kelvaro.mid"
timeout 300 "$installer_loader" "$exe" /S
settle
check "the uninstaller left a tune byte for byte the packaged one" test ! -e "$c/windows/kelvaro.mid"

if ((failures)); then
  echo "$failures check(s) failed; saver log tail:" >&2
  tail -n 20 "$work/saver.log" >&2 2>/dev/null
  exit 1
fi
echo "installer on $arch: all checks passed"
