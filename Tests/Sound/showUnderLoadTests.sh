#!/usr/bin/env bash
# The whole show through SDL's disk audio driver while two busy loops keep both cores
# occupied: the mixing thread must keep ahead of the device all the way (no underrun).
#   showUnderLoadTests.sh <meadow executable>    (run in the folder that holds Data.rar)
set -euo pipefail
show=$1
raw=$(mktemp)
busy=()
cleanup() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "$raw"
}
trap cleanup EXIT
for _ in 1 2; do
  (while :; do :; done) &
  busy+=("$!")
done
log=$(SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" MEADOW_AUDIO_STATS=1 "$show" 2>&1)
echo "$log"
counts=$(grep '^meadow: audio: ' <<<"$log") || { echo "no audio counts printed"; exit 1; }
grep -q ' 0 underruns$' <<<"$counts" || { echo "underruns while the machine was busy"; exit 1; }
