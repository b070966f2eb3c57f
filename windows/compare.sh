#!/usr/bin/env bash
# Runs the Linux and the Windows build (under Wine) on the same inputs with the same options and
# compares every file they write, byte for byte, and their transcripts (line ends and the
# elapsed time aside). Any difference fails.
#   windows/compare.sh [LINUX_BUILD] [WINDOWS_BUILD]   (default build/default, build/windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$(cd "${1:-$root/build/default}" && pwd)
windows=$(cd "${2:-$root/build/windows}" && pwd)
work=$linux/windows-compare
rm -rf "$work" && mkdir -p "$work"
export WINEDEBUG=-all
wineserver -p30 >/dev/null 2>&1 || true

# The benchmark's mixed archive (textures of real sizes), its palettes, and the bundled sample
# as a game folder.
"$linux/bench/texmill_mixed_archive" "$work/mixed" >/dev/null
"$linux/bench/texmill_bench_archive" "$work/palettes" 1 >/dev/null
cp "$work/palettes/Q2pal.lmp" "$work/palettes/q1.lmp" "$work/mixed/"
"$linux/sample/texmill_sample" "$work/sample" >/dev/null
# True-colour images (the benchmark's, fewer of them), with the palettes.
"$linux/bench/texmill_bench_images" "$work/images" 40 >/dev/null
cp "$work/palettes/Q2pal.lmp" "$work/palettes/q1.lmp" "$work/images/"
# WAD files of the mixed archive's textures, as inputs: one in the game palette (WAD3), one in
# the target palette (WAD2).
mkdir -p "$work/wads" && cp "$work/mixed/Q2pal.lmp" "$work/mixed/q1.lmp" "$work/wads/"
(cd "$work/mixed" && "$linux/src/texmill" -halflife -wad ../wads/hl.wad >/dev/null &&
  "$linux/src/texmill" -palette q1.lmp -wad ../wads/q1.wad >/dev/null)

runs=(
  "mixed|-palette q1.lmp"
  "mixed|-quake1 -palette q1.lmp -dither"
  "mixed|-halflife"
  "mixed|-palette q1.lmp -perceptual -split 3"
  "mixed|-palette q1.lmp -preview page.html"
  "mixed|-palette q1.lmp -perceptual -dither -threads 4"
  "sample|-pak baseq2 -palette q1.lmp -quake1 -skies skies -preview page.html"
  "mixed|-quake2 q2.pk3"
  "wads|-pak hl.wad -quake2 q2.pak -perceptual -dither"
  "wads|-pak q1.wad -palette q1.lmp -quake2 mod -preview page.html"
  "wads|-pak hl.wad -palette q1.lmp -quake1 -dither"
  "mixed|-palette q1.lmp -dither -images out -mips -dirname -preview page.html"
  "wads|-pak hl.wad -halflife -images out"
  "images|-pak images -halflife"
  "images|-pak images -palette q1.lmp -perceptual -dither -preview page.html"
  "images|-pak images -quake2 q2 -dither"
  "images|-pak images -quake1 -palette q1.lmp -images out -mips"
)
failed=0
for run in "${runs[@]}"; do
  input=${run%%|*}
  options=${run#*|}
  for system in linux windows; do
    folder=$work/$system
    rm -rf "$folder" && cp -r "$work/$input" "$folder"
    if [ $system = linux ]; then
      status=0
      (cd "$folder" && "$linux/src/texmill" $options > transcript.txt) || status=$?
    else
      status=0
      (cd "$folder" && wine "$windows/src/texmill.exe" $options > transcript.txt) || status=$?
      sed -i 's/\r$//' "$folder/transcript.txt"
    fi
    sed -i 's/^  [0-9.]* seconds elapsed/  T seconds elapsed/' "$folder/transcript.txt"
    if [ $status != 0 ]; then
      echo "FAILED ($system, exit $status): $input $options"
      cat "$folder/transcript.txt"
      failed=1
    fi
  done
  if diff -r "$work/linux" "$work/windows" >/dev/null; then
    echo "same files and transcript: $input $options"
  else
    echo "DIFFERENT: $input $options"
    diff -r "$work/linux" "$work/windows" | head -n 20 || true
    failed=1
  fi
done
exit $failed
