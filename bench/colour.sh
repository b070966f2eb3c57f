#!/usr/bin/env bash
# Measures the colour error of each way of re-colouring on an archive (default: the bundled
# sample, into its target palette): mean CIEDE2000 per pixel and after a blur of 1 pixel.
#   bench/colour.sh [ARCHIVE TARGET_PALETTE]    (Q2pal.lmp must lie beside the archive)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target texmill texmill_sample texmill_colour_error >/dev/null
work=$root/build/default/colour-work
rm -rf "$work" && mkdir -p "$work"
if [ $# -ge 2 ]; then
  archive=$(realpath "$1"); target=$(realpath "$2")
  cp "$(dirname "$archive")/Q2pal.lmp" "$work/"
else
  build/default/sample/texmill_sample "$work" >/dev/null
  archive=$work/sample.pak; target=$work/q1.lmp
fi
cd "$work"
texmill=$root/build/default/src/texmill
measure=$root/build/default/bench/texmill_colour_error
"$texmill" -pak "$archive" -wad game.wad >/dev/null
printf '%-34s %s\n' "re-colouring" "mean CIEDE2000"
for options in "" "-perceptual" "-dither" "-dither -perceptual"; do
  # shellcheck disable=SC2086
  "$texmill" -pak "$archive" -palette "$target" $options -wad out.wad >/dev/null
  printf '%-34s %s\n' "-palette ${options:-(nearest by squared RGB)}" "$("$measure" game.wad out.wad)"
done
