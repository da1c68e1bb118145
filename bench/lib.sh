# shellcheck shell=bash
# The bench kit, sourced by every bench script (and by the soak the test command runs): a
# scratch folder, a private X server, a private sound server, a wine prefix, the settings file,
# and the probes built by CMake. Everything it starts ends with the script.
#
#   source "$(dirname "$0")/lib.sh"; bench_init NAME
#
#   BENCH_DIR   where the probes were built (default build/linux/bench)

cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1

bench_dir=${BENCH_DIR:-build/linux/bench}
work= xvfb_pid= pulse_pid= program_pid=
bench_pids=()       # killed at the end, if still there
bench_cleanups=()   # run at the end, last added first

bench_cleanup() {
  local pid i
  for pid in "${bench_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  [[ -n "$program_pid" ]] && kill -KILL "$program_pid" 2>/dev/null || true
  for ((i = ${#bench_cleanups[@]} - 1; i >= 0; i--)); do eval "${bench_cleanups[i]}" || true; done
  stop_pulse
  stop_xvfb
  # The server must be gone before its prefix is: wine finds a prefix's server by the folder's
  # inode number, which a folder made next (by any run on the machine) may reuse.
  if [[ -n "${WINEPREFIX:-}" ]]; then
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    timeout 60 /usr/lib/wine/wineserver -w 2>/dev/null || true
  fi
  [[ -n "$work" ]] && rm -rf "$work"
}

# A scratch folder ($work) with a private home and runtime folder, removed at the end.
bench_init() {  # NAME
  work=$(mktemp -d "/tmp/tunnix-$1-XXXXXX")
  trap bench_cleanup EXIT
  mkdir -p "$work/home" "$work/run"
  chmod 700 "$work/run"
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run
}

bench_track() { bench_pids+=("$@"); }            # PID...: killed at the end if still running
bench_on_exit() { bench_cleanups+=("$1"); }      # a command run at the end

# A probe built by CMake (the linux preset builds them all).
probe() {  # NAME -> its path
  local tool=$bench_dir/$1
  [[ -x "$tool" ]] || { echo "no $tool: build the linux preset first (cmake --build --preset linux)" >&2; exit 1; }
  echo "$tool"
}

# The program to measure, or a message and the end.
need_program() {  # PATH
  [[ -x "$1" ]] || { echo "no $1: build the linux preset first (cmake --build --preset linux)" >&2; exit 1; }
}

# A private Xvfb of the given size, replacing the one before: it picks a free display number
# and writes it to a pipe once it accepts connections. Sets DISPLAY and xvfb_pid.
start_xvfb() {  # WxH [XVFB OPTIONS...]
  local size=$1 number=
  shift
  stop_xvfb
  rm -f "$work/xvfb.display"
  mkfifo "$work/xvfb.display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp "$@" 3>"$work/xvfb.display" 2>/dev/null &
  xvfb_pid=$!
  read -r -t 60 number <"$work/xvfb.display" || true
  [[ -n "$number" ]] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$number
}

# A private Xorg on its dummy driver instead: one mode of the given size at 60 Hz (a monitor
# whose refresh RandR reports), its own configuration only and no input devices of the
# machine's. Sets DISPLAY and xvfb_pid (the kit's X server, whichever it is).
start_xorg_dummy() {  # WxH
  local w=${1%x*} h=${1#*x} number=
  stop_xvfb
  # Totals whose product times 60 is a whole number of kHz, Xorg's unit: exactly 60 Hz.
  local ht=$(((w + 80 + 49) / 50 * 50)) vt=$((h + 30))
  local khz=$((ht * vt * 60 / 1000))
  mkdir -p "$work/xorg/conf.d"
  cat >"$work/xorg/xorg.conf" <<CONF
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Monitor"
  Identifier "Monitor0"
  HorizSync 1.0-2000.0
  VertRefresh 1.0-200.0
  Modeline "${w}x${h}" $((khz / 1000)).$(printf '%03d' $((khz % 1000))) $w $((w + 8)) $((w + 40)) $ht $h $((h + 3)) $((h + 8)) $vt
EndSection
Section "Device"
  Identifier "Card0"
  Driver "dummy"
  VideoRam $((w * h * 4 / 1024 + 16384))
EndSection
Section "Screen"
  Identifier "Screen0"
  Device "Card0"
  Monitor "Monitor0"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "${w}x${h}"
  EndSubSection
EndSection
CONF
  rm -f "$work/xvfb.display"
  mkfifo "$work/xvfb.display"
  Xorg -displayfd 3 -config "$work/xorg/xorg.conf" -configdir "$work/xorg/conf.d" -logfile "$work/xorg/log" \
    -nolisten tcp -noreset -novtswitch -sharevts 3>"$work/xvfb.display" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 60 number <"$work/xvfb.display" || true
  [[ -n "$number" ]] || { echo "Xorg (dummy) did not start: $(tail -3 "$work/xorg/log" 2>/dev/null)" >&2; exit 1; }
  export DISPLAY=:$number
}

stop_xvfb() {
  [[ -z "$xvfb_pid" ]] && return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}

# A private headless sway (pixman renderer, one output HEADLESS-1), for the Wayland figures.
# sway refuses root: started as root, it and its clients run as nobody (put "${as_user[@]}"
# before a client's command), in the scratch folder made theirs. Sets sway_pid and wl_env (the
# clients' WAYLAND_DISPLAY and SWAYSOCK).
as_user=() sway_pid= wl_env=()
give_to_user() {  # [PATH...]: the scratch folders and these, sway's user's
  [[ ${#as_user[@]} == 0 ]] || chown -R 65534:65534 "$work/home" "$work/run" "$@" 2>/dev/null || true
}
start_sway() {
  if [[ $(id -u) == 0 ]]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    chmod 755 "$work"
  fi
  : >"$work/sway.conf"
  give_to_user
  "${as_user[@]}" env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
    sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
  sway_pid=$!
  bench_track "$sway_pid"
  disown "$sway_pid"  # its end by the cleanup is no news
  local deadline=$((SECONDS + 60)) socket= ipc=
  until [[ -n "$socket" && -n "$ipc" ]] && SWAYSOCK=$ipc swaymsg -t get_version >/dev/null 2>&1; do
    ((SECONDS < deadline)) && kill -0 "$sway_pid" 2>/dev/null || { echo "sway did not start: $(tail -5 "$work/sway.log")" >&2; exit 1; }
    sleep 0.05
    local f
    for f in "$XDG_RUNTIME_DIR"/wayland-[0-9]*; do if [[ -S $f ]]; then socket=${f##*/}; fi; done
    for f in "$XDG_RUNTIME_DIR"/sway-ipc.*.sock; do if [[ -S $f ]]; then ipc=$f; fi; done
  done
  wl_env=(WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc")
}

# The output's mode, checked as sway reports it.
sway_mode() {  # WxH HZ
  env "${wl_env[@]}" swaymsg output HEADLESS-1 mode "$1@$2Hz" >/dev/null
  local w=${1%x*} h=${1#*x} deadline=$((SECONDS + 20))
  until env "${wl_env[@]}" swaymsg -r -t get_outputs |
    grep -A3 '"current_mode"' | tr -d ' \n' | grep -q "\"width\":$w,\"height\":$h,\"refresh\":${2}000"; do
    ((SECONDS < deadline)) || { echo "sway did not take the mode $1@$2Hz" >&2; exit 1; }
    sleep 0.1
  done
}

have_pulse() { command -v pulseaudio >/dev/null && command -v pactl >/dev/null; }

# A private PulseAudio server (in $XDG_RUNTIME_DIR) that plays into a null sink named bench;
# its monitor is bench.monitor. Sets pulse_pid; fails when PulseAudio is not installed.
start_pulse() {
  have_pulse || return 1
  stop_pulse
  pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=bench" --load="module-native-protocol-unix" >/dev/null 2>&1 &
  pulse_pid=$!
  local deadline=$((SECONDS + 60))
  until pactl info >/dev/null 2>&1; do
    ((SECONDS < deadline)) || { echo "PulseAudio did not start" >&2; exit 1; }
    sleep 0.05
  done
}

stop_pulse() {
  [[ -z "$pulse_pid" ]] && return 0
  kill -CONT "$pulse_pid" 2>/dev/null || true  # a case may have stopped it
  kill "$pulse_pid" 2>/dev/null || true
  wait "$pulse_pid" 2>/dev/null || true
  pulse_pid=
}

# Whether a program's stream is on the sound server (any, without a PID).
streaming() {  # [PID]
  local inputs
  inputs=$(pactl list sink-inputs 2>/dev/null) || return 1
  if [[ -n "${1:-}" ]]; then grep -q "application.process.id = \"$1\"" <<<"$inputs"; else [[ -n "$inputs" ]]; fi
}

# The wine prefix, one for the whole script ($work/prefix): a copy of TUNNIX_WINE_PREFIX when
# given, else made by the end-to-end tests' prefix script. Exports WINEPREFIX and its company.
wine_prefix() {
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
  [[ -d "$WINEPREFIX" ]] && return 0
  if [[ -n "${TUNNIX_WINE_PREFIX:-}" ]]; then
    cp -a "$TUNNIX_WINE_PREFIX" "$WINEPREFIX"
  else
    tests/e2e/harness/make_prefix.sh "$WINEPREFIX" >/dev/null
  fi
}

# The newest process of this run's wine prefix (WINEPREFIX in its environment) whose command
# line matches the extended regular expression; nothing when there is none. Debian names the
# server wineserver64.
prefix_process() {  # PATTERN
  local pid newest=
  for pid in $(pgrep -f -- "$1"); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    ((pid > ${newest:-0})) && newest=$pid
  done
  echo "$newest"
}

# A settings folder for the Linux program (XDG_CONFIG_HOME=DIR), with the tune when music is
# on.
linux_settings() {  # DIR SPEED SIZE MUSIC
  mkdir -p "$1/tunnix"
  printf '[Screen Saver.Tunnix]\nSpeed= %s\nSize= %s\nMusic= %s\n' "$2" "$3" "$4" >"$1/tunnix/control.ini"
  [[ $4 == 1 ]] && cp assets/kelvaro.mid "$1/tunnix/" || true
}

# The Windows directory of the prefix: control.ini, and the tune when music is on.
windows_settings() {  # SPEED SIZE MUSIC
  printf '[Screen Saver.Tunnix]\r\nSpeed=%s\r\nSize=%s\r\nMusic=%s\r\n' "$1" "$2" "$3" >"$WINEPREFIX/drive_c/windows/control.ini"
  [[ $3 == 1 ]] && cp assets/kelvaro.mid "$WINEPREFIX/drive_c/windows/" || true
}

# Runs a program on the X server, waits for its window (titled TITLE), lets it warm up, then
# counts the frames the window gets (frame_watch, through DAMAGE) for SECONDS; prints
# frame_watch's line "frames ... cpu PROGRAM XSERVER [WINESERVER]". With wine=1 the program is a
# .scr under the wine loader: its figures are the .scr process's, and wineserver's besides.
x_measure() {  # SECONDS TITLE command...
  local seconds=$1 title=$2
  shift 2
  "$@" >/dev/null 2>&1 &
  program_pid=$!
  local pids=("$program_pid" "$xvfb_pid")
  if [[ -n "${wine:-}" ]]; then
    # The .scr runs in a process of its own under the loader; the prefix's wine server serves
    # it. Both are this run's own: other runs on the machine have prefixes of their own.
    local scr_pid= server_pid=
    for _ in $(seq 400); do
      scr_pid=$(prefix_process 'tunnix\.scr')
      server_pid=$(prefix_process '^([^ ]*/)?wineserver(64)?( |$)')
      [[ -n "$scr_pid" && -n "$server_pid" ]] && break
      sleep 0.05
    done
    [[ -n "$scr_pid" ]] || { echo "the saver did not start under wine" >&2; exit 1; }
    [[ -n "$server_pid" ]] || { echo "no wine server for $WINEPREFIX" >&2; exit 1; }
    pids=("$scr_pid" "$xvfb_pid" "$server_pid")
  fi
  "$(probe frame_watch)" "$title" 0.1 >/dev/null  # waits for the window
  sleep 3  # the warm-up: what is measured is the steady state
  "$(probe frame_watch)" "$title" "$seconds" "${pids[@]}"
  kill -9 "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
  [[ -n "${wine:-}" ]] && /usr/lib/wine/wineserver -k 2>/dev/null || true
  sleep 0.5
}

# x_measure's line -> "fps program server total" (percent of one core; wineserver counted with
# the program)
x_fields() { awk '{ w = (NF >= 10 ? $10 : 0); printf "%s %.1f %.1f %.1f", $6, $8 + w, $9, $8 + w + $9 }' <<<"$1"; }

# Processor time of a frame in ms, from frames a second and percent of one core: steadier than
# percentages when a loaded machine lets fewer frames through.
per_frame() { awk -v f="$1" -v t="$2" 'BEGIN { if (f > 0) printf "%.2f", t * 10 / f; else printf "-" }'; }

# The median of the numbers given, one decimal.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m }'; }
