#!/bin/sh
# Detector figures of one or more .tflite files side by side, in one run: on
# the development corpus and on camera frames of two seeds (made with
# tools/bench/camera_frames.py), the barcode images with a detection of the
# right class, the barcode-free images with any detection, and the
# rectangular Data Matrix images (datamatrix-4) classed two-dimensional;
# then, on the rendered rectangles of every size (made with
# datamatrix_rectangles.py, bare and in frames), the images classed
# two-dimensional.
#
# Usage (from the repository root, after a Release build in build-rel):
#   tools/train/compare_detectors.sh [-x EXTRA_SCALES] [-i INPUT_SIZE] MODEL.tflite...
#   FRAMES=/work/data/det/eval/frames CORPUS=/work/shared/corpus/dev tools/train/compare_detectors.sh ...
# FRAMES is the prefix of the frame directories (FRAMES1, FRAMES2) and
# RECTANGLES that of the rectangle directories (RECTANGLES_bare,
# RECTANGLES_frames); they are made when missing. -x passes --extra-scales
# and -i --input-size to every pass (-i 480 is the engine's further pass
# on images nothing was read from). -e runs the engine's passes on an image
# it read nothing from as well and gives each count as base / with the
# further pass / with every pass. A frame directory with placements.tsv
# counts only detections on the pasted image.
set -eu
CORPUS=${CORPUS:-/work/shared/corpus/dev}
FRAMES=${FRAMES:-/work/data/det/eval/frames}
RECTANGLES=${RECTANGLES:-/work/data/det/eval/rectangles}
BENCH=${BENCH:-build-rel/bench/detector_corpus}
OPTIONS=""
while [ $# -gt 0 ]; do
  case "$1" in
    -x) OPTIONS="$OPTIONS --extra-scales $2"; shift 2 ;;
    -i) OPTIONS="$OPTIONS --input-size $2"; shift 2 ;;
    -e) OPTIONS="$OPTIONS --engine-passes"; shift ;;
    *) break ;;
  esac
done
for seed in 1 2; do
  [ -d "$FRAMES$seed" ] || /usr/bin/python3 tools/bench/camera_frames.py "$CORPUS" "$FRAMES$seed" --seed "$seed"
done
[ -d "${RECTANGLES}_bare" ] || /usr/bin/python3 tools/train/datamatrix_rectangles.py "${RECTANGLES}_bare"
[ -d "${RECTANGLES}_frames" ] ||
  /usr/bin/python3 tools/train/datamatrix_rectangles.py "${RECTANGLES}_frames" --frames --modules 6 10 14
printf '%-30s %-20s %-20s %-20s %-12s %-12s\n' model "dev (hit, free)" "frames 1" "frames 2" \
  "rect bare" "rect frames"
for model in "$@"; do
  line=$(printf '%-30s' "$(basename "$model")")
  for dir in "$CORPUS" "${FRAMES}1" "${FRAMES}2"; do
    placements=""
    [ -f "$dir/placements.tsv" ] && placements="--placements $dir/placements.tsv"
    # shellcheck disable=SC2086
    out=$("$BENCH" "$dir" --model "$model" $OPTIONS $placements)
    hits=$(echo "$out" | sed -n 's/^.*barcode images with a detection of the right class: \([0-9]*\) .*/\1/p' | paste -sd/)
    free=$(echo "$out" | sed -n 's/^.*barcode-free images with any detection: \([0-9]*\) .*/\1/p' | paste -sd/)
    rect=$(echo "$out" | awk '$1 == "datamatrix-4" {print $2 "/" $4}')
    line="$line $(printf '%-20s' "$hits, $free, rect $rect")"
  done
  for dir in "${RECTANGLES}_bare" "${RECTANGLES}_frames"; do
    # shellcheck disable=SC2086
    out=$("$BENCH" "$dir" --model "$model" $OPTIONS)
    line="$line $(printf '%-12s' "$(echo "$out" | sed -n 's/^barcode images with a detection of the right class: \([0-9]* \/ [0-9]*\) .*/\1/p' | tr -d ' ')")"
  done
  echo "$line"
done
