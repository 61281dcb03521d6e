#!/usr/bin/env bash
# Installs the Debian package into a fresh minimal Debian bookworm root and runs it there:
#   Tests/Package/installInBookworm.sh build/meadow_<version>_amd64.deb
# The root is made by debootstrap from the machine's own apt mirror (the first bookworm
# "main" source in /etc/apt/sources.list*), kept as a tarball under
# ${MEADOW_CACHE:-$HOME/.cache/meadow}/bookworm/ and unpacked afresh into a temporary
# folder on every run; the packages apt downloads are kept there too. Inside, apt-get
# must resolve every dependency from the package's own fields (no recommends), then:
# `meadow --version`, `meadow-xm info` on the installed Data.rar's music, and a capture
# of one second of the show from a folder that holds no Data.rar. Needs root.
set -euo pipefail
deb=$(realpath "$1")
suite=bookworm
cache=${MEADOW_CACHE:-$HOME/.cache/meadow}/$suite
started=$SECONDS

fail() { echo "installInBookworm: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot)"
[ -f "$deb" ] || fail "no package at $1"

# The first source of the suite's main component, in one-line or deb822 form.
mirror() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '$1 == "deb" {
        line = $0; gsub(/\[[^]]*\]/, "", line); n = split(line, field, " ")
        if (field[3] == suite) for (i = 4; i <= n; i++) if (field[i] == "main") { print field[2]; exit }
      }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      function flush() { if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") &&
                             (" " comps " ") ~ / main /) { split(uris, u, " "); print u[1]; exit }
                         types = uris = suites = comps = "" }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]*#/ { next }
      /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[[:space:]]*/, ""); comps = $0 }
      END { flush() }' "$file"
  done
}

tarball=$cache/root-minbase-amd64.tar.gz
mkdir -p "$cache/archives/partial"
if [ ! -f "$tarball" ]; then
  source=$(mirror | head -n 1)
  [ -n "$source" ] || fail "no $suite main source in /etc/apt/sources.list*"
  echo "bootstrapping a minimal $suite root (once; kept in $tarball)"
  fresh=$(mktemp -d)
  debootstrap --variant=minbase --arch=amd64 "$suite" "$fresh/root" "$source" >"$fresh/debootstrap.log" 2>&1 ||
    { tail -n 20 "$fresh/debootstrap.log" >&2; rm -rf "$fresh"; fail "debootstrap failed"; }
  tar -C "$fresh/root" --numeric-owner -czf "$tarball.part" .
  mv "$tarball.part" "$tarball"
  rm -rf "$fresh"
fi

work=$(mktemp -d)
root=$work/root
cleanup() {
  umount "$root/var/cache/apt/archives" 2>/dev/null || true
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$root"
tar -C "$root" --numeric-owner -xzf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
cp "$deb" "$root/tmp/"
chmod 644 "$root/tmp/$(basename "$deb")"

inside() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin:/usr/games HOME=/root "$@"; }

echo "installing $(basename "$deb") with apt-get in the fresh root"
inside apt-get -qq update
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "./tmp/$(basename "$deb")" >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log" >&2; fail "apt-get install failed"; }

version=$(dpkg-deb -f "$deb" Version)
[ "$(inside /usr/games/meadow --version)" = "meadow $version" ] || fail "meadow --version does not say $version"

info=$(inside sh -c 'cd /usr/share/games/meadow && meadow-xm info "Data.rar://Sounds/laubwald.xm"') ||
  fail "meadow-xm info cannot read the installed archive's music"
grep -qi 'channels' <<<"$info" || fail "meadow-xm info printed no channel count: $info"

inside mkdir -p /tmp/elsewhere
inside sh -c 'cd /tmp/elsewhere && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 \
  meadow --capture capture --fps 10 --from 20 --to 21 2>stderr.txt' || { cat "$root/tmp/elsewhere/stderr.txt" >&2; fail "the capture failed"; }
frames=$(find "$root/tmp/elsewhere/capture" -name 'frame_*.png' | wc -l)
[ "$frames" -eq 11 ] || fail "the capture wrote $frames frames, not 11"
! grep -q 'Data.rar' "$root/tmp/elsewhere/stderr.txt" ||
  fail "the show did not read the installed Data.rar: $(cat "$root/tmp/elsewhere/stderr.txt")"

echo "installed and ran in a fresh $suite root in $((SECONDS - started)) s:" \
  "meadow --version, meadow-xm info on the installed music, $frames frames captured from a folder without Data.rar"
