#!/usr/bin/env bash
# The README's picture is the editor after the demo phrase as the host draws it now: the
# screenshot of a headless --fast demo run, byte for byte (its PNG writer is deterministic).
# A user's remembered settings (window size, noise filter) and scale are kept out of the run.
#   readme-picture-test.sh PICTURE KANTORIX-HOST
set -euo pipefail
picture=$1
host=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kantorix-readme-picture-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
env -u GDK_SCALE -u QT_SCALE_FACTOR HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" DISPLAY= WAYLAND_DISPLAY= \
  "$host" --headless --fast --output none --screenshot "$scratch/demo.png" >"$scratch/run.out" 2>&1 ||
  { cat "$scratch/run.out"; exit 1; }
cmp -s "$scratch/demo.png" "$picture" || {
  echo "$picture is not the editor after the demo as it is drawn now; redraw it with"
  echo "  kantorix-host --headless --fast --output none --screenshot $picture"
  exit 1
}
