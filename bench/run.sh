#!/usr/bin/env bash
# Times texmill against copying the archive twice (the same bytes read and written as its
# staged design), on a synthetic archive; times dithering and the preview page in one thread and
# in as many as the run has processors, on that archive, on one shaped like community textures
# and on one of fine grain in a game's mix of sizes; and reports peak resident memory.
#   bench/run.sh [ROUNDS]      (default 7 rounds; each command runs once per round, alternating)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-7}
cd "$root"

cmake --preset default >/dev/null
cmake --build --preset default --target texmill texmill_bench_archive texmill_mixed_archive \
  texmill_fine_archive texmill_bench_images texmill_image_error >/dev/null
texmill=$root/build/default/src/texmill
generate=$root/build/default/bench/texmill_bench_archive
generate_mixed=$root/build/default/bench/texmill_mixed_archive
generate_fine=$root/build/default/bench/texmill_fine_archive
generate_images=$root/build/default/bench/texmill_bench_images
image_error=$root/build/default/bench/texmill_image_error
work=$root/build/default/bench-work
rm -rf "$work"
"$generate" "$work/big" 2200
"$generate" "$work/small" 100
"$generate_mixed" "$work/mixed" >/dev/null
"$generate_fine" "$work/fine" >/dev/null
cp "$work/big/Q2pal.lmp" "$work/big/q1.lmp" "$work/mixed/"
cp "$work/big/Q2pal.lmp" "$work/big/q1.lmp" "$work/fine/"

# The baseline copies the archive twice with cat, which this system's cat does inside the kernel
# (copy_file_range); copy-rw does the same through user space with read and write, as texmill
# must, since it looks at every byte.
names=(baseline copy-rw plain palette palette-split4 folder stored-zip quake1 halflife perceptual dither)
commands=(
  "cat pak0.pak > a && cat a > b"
  "dd if=pak0.pak of=a bs=256K status=none && dd if=a of=b bs=256K status=none"
  "$texmill"
  "$texmill -palette q1.lmp"
  "$texmill -palette q1.lmp -split 4"
  "$texmill -pak in"
  "$texmill -pak pak0.zip"
  "$texmill -palette q1.lmp -quake1"
  "$texmill -halflife"
  "$texmill -palette q1.lmp -perceptual"
  "$texmill -palette q1.lmp -dither"
)

# Each command overwrites what it wrote in the round before, as a user's batch script would:
# cat truncates a and b, texmill truncates its WAD files and deletes mips.tmp.
cd "$work/big"
TIMEFORMAT='%3R %3U %3S'
for ((round = 0; round < rounds; round++)); do
  for i in "${!names[@]}"; do
    { time sh -c "${commands[$i]} >/dev/null" ; } 2>> "times.${names[$i]}"
  done
done
rm -f a b ./*.wad

# Median of a column of numbers.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

base_wall=$(awk '{ print $1 }' times.baseline | median)
base_cpu=$(awk '{ print $2 + $3 }' times.baseline | median)
echo
echo "$(wc -c < pak0.pak) byte archive, 2200 textures of 256 x 240, median of $rounds rounds"
printf '%-16s %9s %9s %11s %10s\n' command "wall s" "cpu s" "wall ratio" "cpu ratio"
for name in "${names[@]}"; do
  wall=$(awk '{ print $1 }' "times.$name" | median)
  cpu=$(awk '{ print $2 + $3 }' "times.$name" | median)
  printf '%-16s %9.3f %9.3f %11.2f %10.2f\n' "$name" "$wall" "$cpu" \
    "$(awk -v a="$wall" -v b="$base_wall" 'BEGIN { print a / b }')" \
    "$(awk -v a="$cpu" -v b="$base_cpu" 'BEGIN { print a / b }')"
done

# The work on textures, on each archive: each row against the plain re-colouring; the runs
# without re-colouring (-quake1, -halflife) in one thread and in the default number. Here each
# command starts without the files of the one before, removed untimed: replacing a file of
# 180 or 300 MB whose writeback still runs waits for it, which would charge each row for the
# row before it.
thread_names=(palette plain quake1-1 quake1 halflife-1 halflife dither-1 dither preview-1 preview)
thread_commands=(
  "$texmill -palette q1.lmp"
  "$texmill"
  "$texmill -quake1 -threads 1"
  "$texmill -quake1"
  "$texmill -halflife -threads 1"
  "$texmill -halflife"
  "$texmill -palette q1.lmp -dither -threads 1"
  "$texmill -palette q1.lmp -dither"
  "$texmill -palette q1.lmp -preview p.html -threads 1"
  "$texmill -palette q1.lmp -preview p.html"
)
for archive in big mixed fine; do
  cd "$work/$archive"
  for ((round = 0; round < rounds; round++)); do
    for i in "${!thread_names[@]}"; do
      rm -f ./*.wad p.html
      { time sh -c "${thread_commands[$i]} >/dev/null" ; } 2>> "threads.${thread_names[$i]}"
    done
  done
  rm -f ./*.wad p.html
done

processors=$(nproc)
if [ "$processors" -gt 64 ]; then processors=64; fi
for archive in big:"2200 textures of 256 x 240 (noise)" mixed:"714 textures shaped like a community collection (bench/make_mixed.cpp)" \
               fine:"680 textures of fine grain in a game's mix of sizes (bench/make_fine.cpp)"; do
  cd "$work/${archive%%:*}"
  echo
  echo "${archive#*:}: one thread, and the default of $processors (the processors this run may use)"
  printf '%-16s %9s %9s %11s\n' command "wall s" "cpu s" "wall ratio"
  base=$(awk '{ print $1 }' threads.palette | median)
  for name in "${thread_names[@]}"; do
    wall=$(awk '{ print $1 }' "threads.$name" | median)
    cpu=$(awk '{ print $2 + $3 }' "threads.$name" | median)
    printf '%-16s %9.3f %9.3f %11.2f\n' "$name" "$wall" "$cpu" \
      "$(awk -v a="$wall" -v b="$base" 'BEGIN { print a / b }')"
  done
done

echo
echo "peak resident memory"
for options in "-palette q1.lmp -split 4" "-pak in" "-pak pak0.zip" "-palette q1.lmp -quake1" \
               "-palette q1.lmp -dither" "-palette q1.lmp -preview p.html"; do
  for size in small:100 big:2200; do
    cd "$work/${size%:*}"
    # shellcheck disable=SC2086
    kib=$(/usr/bin/time -v "$texmill" $options 2>&1 >/dev/null |
          awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')
    printf '  %-34s %5d textures: %6d KiB\n' "$options" "${size#*:}" "$kib"
    rm -f ./*.wad p.html
  done
done

# Images as inputs: 300 true-colour images of 64 to 512 pixels, a fifth with holes
# (bench/make_images.cpp), into each target; and pngquant on the same images, 15 at a time as
# a user would run it (xargs -P 15; its OpenMP then starts threads of its own in each process),
# and with OpenMP held to one thread a process. The colour error of both (fences aside), pixel by
# pixel and from a distance.
"$generate_images" "$work/images" 300 >/dev/null
cp "$work/big/Q2pal.lmp" "$work/big/q1.lmp" "$work/images/"
cd "$work/images"
image_names=(halflife quake1-palette dither quake2)
image_commands=(
  "$texmill -pak images -halflife"
  "$texmill -pak images -quake1 -palette q1.lmp"
  "$texmill -pak images -palette q1.lmp -dither"
  "$texmill -pak images -quake2 q2"
)
have_pngquant=$(command -v pngquant >/dev/null && echo yes || echo no)
for ((round = 0; round < rounds; round++)); do
  for i in "${!image_names[@]}"; do
    rm -rf ./*.wad q2
    { time sh -c "${image_commands[$i]} >/dev/null" ; } 2>> "images.${image_names[$i]}"
  done
  if [ "$have_pngquant" = yes ]; then
    rm -f images/*.q.png
    { time sh -c "ls images/*.png | xargs -P 15 -n 1 pngquant 256 --force --ext .q.png" ; } 2>> images.pngquant
    rm -f images/*.q.png
    { time sh -c "ls images/*.png | OMP_NUM_THREADS=1 xargs -P 15 -n 1 pngquant 256 --force --ext .q.png" ; } \
      2>> images.pngquant-1
  fi
done
echo
echo "300 true-colour images of 64 to 512 pixels (bench/make_images.cpp), median of $rounds rounds"
printf '%-16s %9s %9s\n' command "wall s" "cpu s"
extra=()
if [ "$have_pngquant" = yes ]; then extra=(pngquant pngquant-1); fi
for name in "${image_names[@]}" "${extra[@]}"; do
  wall=$(awk '{ print $1 }' "images.$name" | median)
  cpu=$(awk '{ print $2 + $3 }' "images.$name" | median)
  printf '%-16s %9.3f %9.3f\n' "$name" "$wall" "$cpu"
done
rm -rf q2 ./*.wad
$texmill -pak images -halflife -wad hl.wad >/dev/null
echo "texmill -halflife: $("$image_error" images hl.wad)"
if [ "$have_pngquant" = yes ]; then echo "pngquant 256:      $("$image_error" images --pngquant)"; fi
rm -f images/*.q.png hl.wad
