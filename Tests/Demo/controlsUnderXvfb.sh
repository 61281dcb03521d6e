#!/usr/bin/env bash
# The show's keys and on-screen options, driven from outside on an Xvfb display of its own:
#   1. --nosound --start 20: Space holds the show's time (and the processor rests: its use
#      is reported), Right while paused moves it 5 s on, Space goes on, Left goes 5 s back,
#      Home starts over, F and Alt+Enter leave it running, Escape ends with 0; and no
#      sound device was opened;
#   2. --start 73 --loop with sound: past the end into a second pass; the device was opened.
# The program logs its time once a second (MEADOW_LOG_SHOW_TIME); SDL's "disk" audio driver
# stands for the sound device and leaves a file behind only when a device is opened.
#
#   Tests/Demo/controlsUnderXvfb.sh <build-dir> <work-dir>
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 <build-dir> <work-dir>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
failPrefix=controls
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../Support/followShowTime.sh"
if [[ -z ${MEADOW_UNDER_XVFB:-} ]]; then
  export MEADOW_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$@"
fi
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
cp "$build/Data.rar" "$work/" 2>/dev/null || true
cd "$work"

export MEADOW_LOG_SHOW_TIME=1
export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIODELAY=10


# 1. Pause and seek, no sound.
log=$work/nosound.log
SDL_DISKAUDIOFILE=$work/nosound.pcm "$build/meadow" --nosound --start 20 --window 320x240 2>"$log" &
pid=$!
waitFor 't >= 21' 30
window=$(xdotool search --sync --name '^- meadow -$' | head -n 1)
xdotool mousemove --window "$window" 100 100
press space
sleep 1.5  # a line of the paused show
held=$(lastTime)
before=$(cpuTicks)
sleep 3
after=$(cpuTicks)
now=$(lastTime)
awk -v a="$held" -v b="$now" 'BEGIN { exit !(b - a < 0.05 && a - b < 0.05) }' || fail "paused at $held, then $now"
ticks=$(getconf CLK_TCK)
echo "controls: paused, the program used $(awk -v d=$((after - before)) -v hz="$ticks" 'BEGIN { printf "%.1f", d / hz / 3 * 100 }')% of a processor"
seekFromPause "$held"
# Without a window manager X11 has no fullscreen state to switch to: here the two keys
# only have to leave the show running.
press f
press alt+Return
waitFor "t > 2" 4
xdotool key Escape
wait "$pid" || fail "Escape ended the show with status $?"
pid=
[[ ! -e $work/nosound.pcm ]] || fail "--nosound opened a sound device"

# 2. The loop into a second pass, with sound.
log=$work/loop.log
SDL_DISKAUDIOFILE=$work/loop.pcm "$build/meadow" --start 73 --loop --window 320x240 2>"$log" &
pid=$!
waitFor 't >= 75' 30
waitFor 't < 3' 10
xdotool search --sync --name '^- meadow -$' >/dev/null
xdotool key Escape
wait "$pid" || fail "Escape ended the loop with status $?"
pid=
[[ -s $work/loop.pcm ]] || fail "the show with sound opened no device"
echo "controls: paused, seeked, resumed and looped"
