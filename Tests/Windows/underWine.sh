#!/usr/bin/env bash
# Runs the Windows program under Wine and holds it against the Linux build:
#   1. the tests of the Windows build (ctest in its folder, when given): the Win32 backends
#      and the suites of the platform-free subsystems;
#   2. meadow.exe --benchmark over the whole show: exit 0 and the result line;
#   3. meadow.exe --capture of every 4th second, compared frame by frame with the Linux
#      build's capture of the same times. The captions are drawn by each platform's own
#      font facility, so their rows are compared apart, with a looser limit; the same with
#      --renderer gles2 against the Linux build's gles2 frames;
#   4. meadow.exe itself: the show on the wave-out device's clock, ending by itself after 76 s,
#      its music played through wave-out, recorded, and held against the Linux build's
#      offline render;
#   5. the keys and on-screen options (Tests/Windows/controlsUnderWine.sh).
#
#   Tests/Windows/underWine.sh <windows-program-dir> <linux-build-dir> [<windows-build-dir>]
#
# The program folder holds meadow.exe and Data.rar; the Linux build folder holds meadow,
# Data.rar and meadow-capture-diff. Wine gets a prefix of its own beside the program folder
# and an Xvfb display of its own, so a desktop session is never disturbed. Its sound
# driver plays into ALSA's null sink (through an .asoundrc in a home folder of its own),
# so wave-out has a device on machines without a sound card.
set -euo pipefail

if [[ $# -ne 2 && $# -ne 3 ]]; then
  echo "usage: $0 <windows-program-dir> <linux-build-dir> [<windows-build-dir>]" >&2
  exit 2
fi
programDir=$(cd "$1" && pwd)
linuxDir=$(cd "$2" && pwd)
testBuildDir=
if [[ $# -eq 3 ]]; then testBuildDir=$(cd "$3" && pwd); fi

# One X server for every step: re-run this script under xvfb-run.
if [[ -z ${MEADOW_UNDER_XVFB:-} ]]; then
  export MEADOW_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$programDir/../wine-proof
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$programDir/../wine-prefix
export HOME=$programDir/../wine-home
mkdir -p "$HOME"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$HOME/.asoundrc"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: the program needs neither, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="

say() { printf '    %s\n' "$*"; }
fail() { echo "under Wine: $*" >&2; exit 1; }

say "Wine prefix ($(wine --version 2>/dev/null))"
wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot failed (see $work/wineboot.log)"
wineserver -w

if [[ -n $testBuildDir ]]; then
  say "tests of the Windows build (ctest in $testBuildDir)"
  (cd "$testBuildDir" && ctest --output-on-failure) >"$work/ctest.out" 2>&1 ||
    { cat "$work/ctest.out" >&2; fail "tests of the Windows build failed"; }
  wineserver -w
  say "  $(grep -E 'tests passed' "$work/ctest.out")"
fi

# The benchmark: the whole show at 60 frames a second.
say "meadow.exe --benchmark"
set +e
(cd "$programDir" && wine meadow.exe --benchmark) >"$work/benchmark.out" 2>"$work/benchmark.err"
status=$?
set -e
wineserver -w
result=$(tr -d '\r' <"$work/benchmark.out" | grep -E '^frames [0-9]+, seconds [0-9.]+, fps [0-9.]+, slowest frame [0-9.]+ ms$' || true)
[[ $status -eq 0 ]] || { cat "$work/benchmark.err" >&2; fail "meadow.exe --benchmark exited with $status"; }
[[ -n $result ]] || { cat "$work/benchmark.out" "$work/benchmark.err" >&2; fail "no result line from meadow.exe --benchmark"; }
[[ $result == "frames 4560,"* ]] || fail "the benchmark did not draw the whole show: $result"
say "  $result"

# The same frames from both builds: every 240th frame at 60 per second (0 s, 4 s, ... 72 s).
captureArguments=(--fps 60 --every 240)
say "meadow.exe --capture ${captureArguments[*]}"
set +e
(cd "$programDir" && wine meadow.exe --capture "$(winepath -w "$work/windows")" "${captureArguments[@]}") \
  >"$work/capture.out" 2>&1
status=$?
set -e
wineserver -w
[[ $status -eq 0 ]] || { cat "$work/capture.out" >&2; fail "meadow.exe --capture exited with $status"; }
say "meadow --capture ${captureArguments[*]} (the Linux build)"
(cd "$linuxDir" && ./meadow --capture "$work/linux" "${captureArguments[@]}") >"$work/linux.out" 2>&1 ||
  { cat "$work/linux.out" >&2; fail "the Linux capture failed"; }
frames=$(find "$work/windows" -name 'frame_*.png' | wc -l)
[[ $frames -eq 19 ]] || fail "expected 19 frames from meadow.exe, found $frames"

# Below the captions both builds draw with the same code on the same renderer: the frames
# must match exactly. Rows 0..129 hold the captions (and the upper letterbox band around
# them). The music may differ by one step in a rare sample: the two C runtimes' maths
# functions (exp2 for the pitch, sin and cos in the Vorbis decoder) round differently in
# the last place.
say "frames below the captions (rows 130..599) and the music"
"$linuxDir/meadow-capture-diff" --skip-rows 0 130 --max-fraction 0 --music-tolerance 1 "$work/linux" "$work/windows" \
  >"$work/scene-diff.txt" || { cat "$work/scene-diff.txt" >&2; fail "the frames differ below the captions, or the music differs"; }
say "  $(grep '^music.wav' "$work/scene-diff.txt")"
say "  $(tail -n 1 "$work/scene-diff.txt")"
# The captions: each platform's font facility flattens the glyph curves its own way, so
# glyph edges may differ; a few pixels of a frame do (well under 0.5%).
say "whole frames, captions included"
"$linuxDir/meadow-capture-diff" --frames-only --max-fraction 0.005 --diff "$work/diff" "$work/linux" "$work/windows" \
  >"$work/frame-diff.txt" || { cat "$work/frame-diff.txt" >&2; fail "the captions differ by more than 0.5% of a frame"; }
say "  $(tail -n 1 "$work/frame-diff.txt")"

# The shader renderer: meadow.exe draws with it too (its calls from the driver, its glyphs
# from the font mapper's outlines), and its frames are held against the Linux build's
# gles2 capture, captions included, to the closeness the two renderers keep with each
# other (Tests/Render/renderersAgree.sh): within 16 levels but for at most 2% of a
# frame's pixels, a mean difference of 1.5 levels at most.
say "meadow.exe --renderer gles2 --capture ${captureArguments[*]}"
set +e
(cd "$programDir" && wine meadow.exe --renderer gles2 --capture "$(winepath -w "$work/windows-gles2")" \
  "${captureArguments[@]}") >"$work/capture-gles2.out" 2>&1
status=$?
set -e
wineserver -w
[[ $status -eq 0 ]] || { cat "$work/capture-gles2.out" >&2; fail "meadow.exe --renderer gles2 --capture exited with $status"; }
(cd "$linuxDir" && ./meadow --renderer gles2 --capture "$work/linux-gles2" "${captureArguments[@]}") \
  >"$work/linux-gles2.out" 2>&1 || { cat "$work/linux-gles2.out" >&2; fail "the Linux gles2 capture failed"; }
frames=$(find "$work/windows-gles2" -name 'frame_*.png' | wc -l)
[[ $frames -eq 19 ]] || fail "expected 19 gles2 frames from meadow.exe, found $frames"
"$linuxDir/meadow-capture-diff" --frames-only --tolerance 16 --max-fraction 0.02 --max-mean 1.5 \
  --diff "$work/diff-gles2" "$work/linux-gles2" "$work/windows-gles2" >"$work/gles2-diff.txt" ||
  { cat "$work/gles2-diff.txt" >&2; fail "meadow.exe's gles2 frames are further from the Linux gles2 frames than the renderers from each other"; }
say "  $(tail -n 1 "$work/gles2-diff.txt")"

# The show as a user starts it. ALSA's file plugin keeps what wave-out played (it runs
# faster than real time, so the recording goes on past the show's 76 s of music).
say "meadow.exe (the show, 76 s on the device's clock, music through wave-out)"
printf 'pcm.!default { type file slave.pcm "null" file "%s" format "wav" }\nctl.!default { type hw card 0 }\n' \
  "$work/device.wav" >"$HOME/.asoundrc"
started=$SECONDS
set +e
(cd "$programDir" && timeout 300 wine meadow.exe) >"$work/show.out" 2>&1
status=$?
set -e
wineserver -w
elapsed=$((SECONDS - started))
[[ $status -eq 0 ]] || { cat "$work/show.out" >&2; fail "meadow.exe exited with $status"; }
((elapsed >= 76)) || fail "the show ended after $elapsed s, before its 76 s"
say "  ended by itself after $elapsed s"
"$linuxDir/meadow-capture-diff" --music-only --music-tolerance 1 --music-file "$work/device.wav" \
  "$work/linux" "$work/windows" >"$work/device-diff.txt" ||
  { cat "$work/device-diff.txt" >&2; fail "wave-out did not play the music the Linux build renders"; }
say "  played by wave-out, against the Linux render: $(sed 's/^music.wav: //' "$work/device-diff.txt")"

say "meadow.exe's keys and options (xdotool on the Wine window)"
"$(dirname "${BASH_SOURCE[0]}")/controlsUnderWine.sh" "$programDir" "$work/controls" ||
  fail "the keys or options of meadow.exe failed"
