#!/bin/sh
# The two renderers on the same frames of the show: below the captions (rows 140 and
# down), at most 2% of a frame's pixels may differ by more than 16 levels in a channel,
# and the mean difference must stay at or under 1.5 levels.
#   renderersAgree.sh BUILD_DIR WORK_DIR
set -eu
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$build"
# Seconds 2 to 74 every 8: bands opening, rain, the tree growing, the leaf, fire, smoke.
for renderer in fixed gles2; do
  SDL_VIDEODRIVER=offscreen ./meadow --renderer "$renderer" --capture "$work/$renderer" \
    --fps 2 --from 2 --to 74 --every 16 --quiet
done
./meadow-capture-diff --frames-only --skip-rows 0 140 --tolerance 16 --max-fraction 0.02 --max-mean 1.5 \
  "$work/fixed" "$work/gles2"
