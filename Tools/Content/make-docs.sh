#!/usr/bin/env bash
# Regenerates the documentation pictures from the sources, in one go:
#   docs/contact-sheet.png  ten moments of the show, captured headless from Data.rar
#   docs/music.png          the music's spectrogram, the show's act changes marked
# Usage: Tools/Content/make-docs.sh [BUILD_DIR]   (default: build; takes a few minutes,
# most of it rendering the show at 12 frames a second up to 74 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build}")
times=(3 8 12 20 30 40 47 52 60 74)
fps=12

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target meadow data_archive meadow-spectrogram meadow-contact-sheet

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/Data.rar" "$work/"
(cd "$work" && "$build/meadow" --capture frames --fps "$fps" --from "${times[0]}" --to "${times[-1]}" >/dev/null)

mkdir -p "$root/docs"
"$build/meadow-contact-sheet" "$root/docs/contact-sheet.png" "$work/frames" "$fps" "${times[@]}"
"$build/meadow-spectrogram" "$build/content/Sounds/laubwald.xm" "$root/docs/music.png"
echo "wrote docs/contact-sheet.png and docs/music.png"
