#!/bin/bash
# The Debian package, checked and tried:
#   debian_package.sh check DEB VERSION SOURCE_DIR   lintian, the fields, the exact contents,
#                                                  the module's settings file, the menu entry
#   debian_package.sh run DEB                      the extracted tunnix /s on Xvfb with an
#                                                  empty config folder shows the tunnel
#   debian_package.sh tune DEB                     with an empty config folder the packaged
#                                                  tune is opened; a tune in the folder wins
# The package is unpacked into a temporary root (dpkg-deb -x), not installed on the machine.
set -uo pipefail
mode=$1 deb=$2

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }
finish() {
  if ((failures)); then echo "$failures check(s) failed" >&2; exit 1; fi
  echo "Debian package ($mode): all checks passed"
  exit 0
}

[[ -f "$deb" ]] || { echo "FAIL: no package at $deb (run scripts/package)" >&2; exit 1; }
work=$(mktemp -d /tmp/tunnix-deb.XXXXXX)
root=$work/root
xvfb_pid= saver_pid=
cleanup() {
  [[ -n "$saver_pid" ]] && kill "$saver_pid" 2>/dev/null && wait "$saver_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf -- "$work"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x failed" >&2; exit 1; }

wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    ((SECONDS >= deadline)) && return 1
    sleep 0.2
  done
}

if [[ "$mode" == check ]]; then
  version=$3 source_dir=$4

  # lintian: no errors, and every warning is one the README explains.
  lintian --info "$deb" >"$work/lintian.txt" 2>&1
  echo "lintian:"; sed 's/^/  /' "$work/lintian.txt"
  check "lintian reports errors" test -z "$(grep '^E: ' "$work/lintian.txt")"
  for tag in $(awk '/^W: / { print $3 }' "$work/lintian.txt" | sort -u); do
    check "lintian warning $tag is not explained in README.md" grep -qF "$tag" "$source_dir/README.md"
  done

  field() { dpkg-deb -f "$deb" "$1"; }
  check "Version is '$(field Version)', not $version-1" test "$(field Version)" = "$version-1"
  check "Architecture is '$(field Architecture)'" test "$(field Architecture)" = amd64
  for dep in fluid-soundfont-gm libqt6widgets6 libfluidsynth3 libc6; do
    check "Depends lacks $dep: $(field Depends)" grep -qE "(^|, )$dep( |,|$)" <<<"$(field Depends)"
  done
  for f in Maintainer Section Priority Homepage Description; do
    check "no $f field" test -n "$(field "$f")"
  done

  # Exactly these files and links, nothing more.
  expected=(
    ./usr/bin/tunnix
    ./usr/lib/x86_64-linux-gnu/tunnix/tunnix-music.so
    ./usr/lib/x86_64-linux-gnu/tunnix/tunnix-qt.so
    ./usr/libexec/xscreensaver/tunnix
    ./usr/share/applications/tunnix.desktop
    ./usr/share/doc/tunnix/changelog.Debian.gz
    ./usr/share/doc/tunnix/copyright
    ./usr/share/man/man1/tunnix.1.gz
    ./usr/share/tunnix/kelvaro.mid
    ./usr/share/xscreensaver/config/tunnix.xml
  )
  sizes=(16 22 24 32 48 64 128 256)
  for n in "${sizes[@]}"; do expected+=("./usr/share/icons/hicolor/${n}x${n}/apps/tunnix.png"); done
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort >"$work/contents.txt"
  printf '%s\n' "${expected[@]}" | LC_ALL=C sort >"$work/expected.txt"
  check "the contents differ from the expected list: $(diff "$work/expected.txt" "$work/contents.txt" | grep '^[<>]' | tr '\n' ' ')" \
    cmp -s "$work/expected.txt" "$work/contents.txt"

  check "usr/bin/tunnix is not an executable ELF file" \
    bash -c "test -x '$root/usr/bin/tunnix' && file -b '$root/usr/bin/tunnix' | grep -q '^ELF 64-bit.*x86-64'"
  check "the module is not a relative link to the program" \
    test "$(readlink "$root/usr/libexec/xscreensaver/tunnix")" = ../../bin/tunnix
  check "the module's link does not resolve to the program" \
    test "$(readlink -f "$root/usr/libexec/xscreensaver/tunnix")" = "$(readlink -f "$root/usr/bin/tunnix")"
  check "the packaged tune is not assets/kelvaro.mid" cmp -s "$source_dir/assets/kelvaro.mid" "$root/usr/share/tunnix/kelvaro.mid"
  for n in "${sizes[@]}"; do
    png=$root/usr/share/icons/hicolor/${n}x${n}/apps/tunnix.png
    got=$(identify -format '%wx%h %[channels]' "$png" 2>/dev/null)
    check "the ${n}x${n} icon is '$got'" grep -qE "^${n}x${n} srgba" <<<"$got"
  done
  check "the manual page is not gzip -9n" bash -c "gzip -t '$root/usr/share/man/man1/tunnix.1.gz'"
  man_text=$(zcat "$root/usr/share/man/man1/tunnix.1.gz" | MANWIDTH=100 man -l - 2>"$work/man.err" | col -b)
  check "man reports: $(cat "$work/man.err")" test ! -s "$work/man.err"
  for word in '/s' '/c' control.ini Speed Size Music --root --window-id --speed --size --music --no-music \
              XDG_CONFIG_HOME XDG_RUNTIME_DIR XSCREENSAVER_WINDOW TUNNIX_TRACE /usr/share/tunnix/kelvaro.mid FILES ENVIRONMENT; do
    check "the manual page does not mention $word" grep -qF -- "$word" <<<"$man_text"
  done
  check "copyright is not machine-readable" \
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$root/usr/share/doc/tunnix/copyright"
  check "changelog.Debian does not start with version $version-1" \
    bash -c "zcat '$root/usr/share/doc/tunnix/changelog.Debian.gz' | head -n1 | grep -qF 'tunnix ($version-1)'"

  # The menu entry opens the setup dialog.
  desktop=$root/usr/share/applications/tunnix.desktop
  check "desktop-file-validate: $(desktop-file-validate "$desktop" 2>&1)" test -z "$(desktop-file-validate "$desktop" 2>&1)"
  check "the menu entry does not run 'tunnix /c'" grep -qx 'Exec=tunnix /c' "$desktop"
  check "the menu entry does not name the icon" grep -qx 'Icon=tunnix' "$desktop"

  # The module's settings, as XScreenSaver's settings dialog reads them.
  xml=$root/usr/share/xscreensaver/config/tunnix.xml
  check "tunnix.xml is not well-formed: $(xmllint --noout "$xml" 2>&1)" xmllint --noout "$xml"
  xp() { xmllint --xpath "string($1)" "$xml" 2>/dev/null; }
  while IFS='|' read -r path want; do
    check "tunnix.xml: $path is '$(xp "$path")', not '$want'" test "$(xp "$path")" = "$want"
  done <<'EOF'
/screensaver/@name|tunnix
/screensaver/@_label|Tunnix
/screensaver/command/@arg|--root
/screensaver/number[@id="speed"]/@type|slider
/screensaver/number[@id="speed"]/@arg|--speed %
/screensaver/number[@id="speed"]/@low|1
/screensaver/number[@id="speed"]/@high|11
/screensaver/number[@id="speed"]/@default|1
/screensaver/number[@id="speed"]/@convert|invert
/screensaver/number[@id="size"]/@type|slider
/screensaver/number[@id="size"]/@arg|--size %
/screensaver/number[@id="size"]/@low|0
/screensaver/number[@id="size"]/@high|10
/screensaver/number[@id="size"]/@default|0
/screensaver/boolean[@id="music"]/@arg-unset|--no-music
/screensaver/boolean[@id="music"]/@_label|Music
EOF
  check "tunnix.xml has no description" test -n "$(xp 'normalize-space(/screensaver/_description)')"
  finish
fi

# run and tune: the extracted program on a private Xvfb, with a config folder of its own.
Xvfb -displayfd 3 -screen 0 800x600x24 -dpi 96 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
mkdir -p "$work/config" "$work/home"
mkdir -m 700 "$work/run"
saver_env=(env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY=":$(head -n1 "$work/display")" XAUTHORITY=/dev/null
           XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb)

# Size 0: the 240 x 180 frames in the middle of the 800 x 600 screen, black around them.
tunnel_shows() {
  import -display ":$(head -n1 "$work/display")" -window root -depth 8 "$work/shot.png" 2>/dev/null || return 1
  local inside outside
  inside=$(convert "$work/shot.png" -crop 240x180+280+210 +repage -format '%[fx:mean]' info:) || return 1
  outside=$(convert "$work/shot.png" -fill black -draw 'rectangle 280,210 519,389' -format '%[fx:maxima]' info:) || return 1
  awk -v i="$inside" -v o="$outside" 'BEGIN { exit !(i > 0.05 && o == 0) }'
}
stop_saver() {
  # Under strace the saver is strace's child, and strace outlives a SIGTERM while it traces.
  local child
  for child in $(ps --ppid "$saver_pid" -o pid= 2>/dev/null); do kill "$child" 2>/dev/null; done
  kill "$saver_pid" 2>/dev/null
  wait "$saver_pid" 2>/dev/null
  saver_pid=
}

if [[ "$mode" == run ]]; then
  "${saver_env[@]}" "$root/usr/bin/tunnix" /s 2>"$work/saver.err" &
  saver_pid=$!
  check "the packaged tunnix /s did not show the tunnel within 30 s" wait_for 30 tunnel_shows
  check "the packaged tunnix /s ended by itself" kill -0 "$saver_pid"
  stop_saver
  finish
fi

if [[ "$mode" == tune ]]; then
  # Which tune the saver opens, seen in its successful opens (strace), with the config folder
  # empty and then with a tune of the user's in it.
  tune_opened() {  # $1: strace log, $2: path opened with success
    grep -F "\"$2\"" "$1" | grep -E 'open(at)?\(' | grep -qE '= [0-9]+$'
  }
  packaged_tune_opened() {  # $1: strace log
    grep -E 'open(at)?\(.*"[^"]*/share/tunnix/kelvaro\.mid"' "$1" | grep -qE '= [0-9]+$'
  }
  not() { ! "$@"; }
  run_traced() {  # $1: log
    "${saver_env[@]}" strace -f -qq -e trace=open,openat -o "$1" "$root/usr/bin/tunnix" /s 2>/dev/null &
    saver_pid=$!
  }

  run_traced "$work/empty.trace"
  check "the saver did not show the tunnel within 30 s" wait_for 30 tunnel_shows
  check "with an empty config folder the packaged tune ($root/usr/share/tunnix/kelvaro.mid) was not opened" \
    wait_for 20 packaged_tune_opened "$work/empty.trace"
  stop_saver

  mkdir -p "$work/config/tunnix"
  cp -- "$root/usr/share/tunnix/kelvaro.mid" "$work/config/tunnix/kelvaro.mid"
  run_traced "$work/own.trace"
  check "the saver did not show the tunnel within 30 s" wait_for 30 tunnel_shows
  check "the tune in the config folder was not opened" wait_for 20 tune_opened "$work/own.trace" "$work/config/tunnix/kelvaro.mid"
  check "the packaged tune was opened although the config folder has one" not packaged_tune_opened "$work/own.trace"
  stop_saver
  finish
fi

echo "usage: debian_package.sh check|run|tune DEB ..." >&2
exit 2
