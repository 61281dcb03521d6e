#!/usr/bin/env bash
# The Windows program's keys and on-screen options under Wine, driven with xdotool the way
# Tests/Demo/controlsUnderXvfb.sh drives the Linux program, one Wine start per group:
#   1. with sound, --start 20: Space holds the show's time and wave-out records nothing but
#      silence, Left and Right while paused move it 5 s, Space goes on, Left goes back, Home
#      starts over, M silences the music while the show runs on, F fills the screen and
#      Alt+Enter gives the window back, the show running all along, Escape ends with 0;
#   2. -fullscreen --nosound --start 73 --loop: F gives a window of the size asked for, the
#      show goes past the end into a second pass, and wave-out was never opened (no
#      waveOutOpen in Wine's winmm trace, and no ALSA stream written).
# Wave-out plays through Wine's ALSA driver into ALSA's file plugin, so what it sounded is
# kept as raw samples: all-zero bytes are silence whatever the sample format.
#
#   Tests/Windows/controlsUnderWine.sh <windows-program-dir> <work-dir>
#
# Run by Tests/Windows/underWine.sh, whose environment it needs: an X display, WINEPREFIX
# set up and HOME a folder of Wine's own (its .asoundrc is rewritten here).
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 <windows-program-dir> <work-dir>" >&2
  exit 2
fi
programDir=$(cd "$1" && pwd)
failPrefix="controls under Wine"
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../Support/followShowTime.sh"
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
cd "$programDir"  # meadow.exe reads Data.rar from the folder it is started in
export MEADOW_LOG_SHOW_TIME=1

recordInto() {
  printf 'pcm.!default { type file slave.pcm "null" file "%s" format "raw" }\nctl.!default { type hw card 0 }\n' \
    "$1" >"$HOME/.asoundrc"
}
bytesOf() { stat -c %s "$1" 2>/dev/null || echo 0; }
# Whether bytes [$2, $3) of file $1 are all zero (true for none).
silentBetween() { [[ $(tail -c +$(($2 + 1)) "$1" | head -c $(($3 - $2)) | tr -d '\0' | wc -c) -eq 0 ]]; }
geometryOf() { xdotool getwindowgeometry "$1" | sed -n 's/^ *Geometry: //p'; }
# Waits up to $2 seconds for window $1 to take the size $3.
waitForGeometry() {
  for ((i = 0; i < $2 * 10; ++i)); do
    [[ $(geometryOf "$1") == "$3" ]] && return 0
    sleep 0.1
  done
  fail "the window is $(geometryOf "$1"), not $3"
}
say() { printf '      %s\n' "$*"; }

# 1. Pause, seek, mute and fullscreen, with sound.
log=$work/sound.log
sound=$work/sound.raw
recordInto "$sound"
wine meadow.exe --start 20 --window 320x240 2>"$log" &
pid=$!
waitFor 't >= 21' 30
window=$(xdotool search --sync --name '^- meadow -$' | head -n 1)
xdotool mousemove --window "$window" 100 100
press space
sleep 1.5  # a line of the paused show, and wave-out's queue played out
held=$(lastTime)
from=$(bytesOf "$sound")
before=$(cpuTicks)
sleep 2
after=$(cpuTicks)
to=$(bytesOf "$sound")
now=$(lastTime)
awk -v a="$held" -v b="$now" 'BEGIN { exit !(b - a < 0.05 && a - b < 0.05) }' || fail "paused at $held, then $now"
silentBetween "$sound" "$from" "$to" || fail "wave-out sounded while paused (bytes $from to $to)"
press Left
waitFor "t > $held - 5.1 && t < $held - 4.9" 3
seekFromPause "$(lastTime)"
press m
sleep 1
from=$(bytesOf "$sound")
waitFor "t > $(lastTime) + 2" 4  # a second at least: the logged time lags by one at most
to=$(bytesOf "$sound")
((to > from)) || fail "wave-out stopped while muted"
silentBetween "$sound" "$from" "$to" || fail "wave-out sounded while muted (bytes $from to $to)"
press m
press f
screen=$(xdotool getdisplaygeometry | tr ' ' x)
waitForGeometry "$window" 3 "$screen"
from=$(bytesOf "$sound")
waitFor "t > $(lastTime) + 2" 4
to=$(bytesOf "$sound")
! silentBetween "$sound" "$from" "$to" || fail "no sound after M again (bytes $from to $to)"
press alt+Return
waitForGeometry "$window" 3 320x240
waitFor "t > $(lastTime)" 3  # still running
press Escape
wait "$pid" || fail "Escape ended the show with status $?"
pid=
paused=$(awk -v d=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", d / hz / 2 * 100 }')
say "paused (silent, time held, $paused% of a processor), seeked, restarted, muted (silent), fullscreen ($screen) and back"

# 2. The loop into a second pass, without sound: Wine traces every winmm call.
log=$work/nosound.log
recordInto "$work/nosound.raw"
WINEDEBUG=+winmm wine meadow.exe -fullscreen --nosound --start 73 --loop --window 320x240 2>"$log" &
pid=$!
waitFor 't >= 74' 30
window=$(xdotool search --sync --name '^- meadow -$' | head -n 1)
[[ $(geometryOf "$window") == "$screen" ]] || fail "-fullscreen opened a window of $(geometryOf "$window")"
# Opened fullscreen, F gives a window of the size asked for.
press f
waitForGeometry "$window" 3 320x240
waitFor 't < 3' 10
press Escape
wait "$pid" || fail "Escape ended the loop with status $?"
pid=
grep -q 'trace:winmm:' "$log" || fail "Wine wrote no winmm trace to tell an open by (log: $log)"
! grep -q 'trace:winmm:waveOutOpen' "$log" || fail "--nosound opened wave-out (log: $log)"
[[ ! -e $work/nosound.raw ]] || fail "--nosound wrote to the sound device"
say "-fullscreen, then F to a window; looped into a second pass; --nosound opened no wave-out device"
