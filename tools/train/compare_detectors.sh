#!/bin/sh
# Detector figures of one or more .tflite files side by side, in one run: on
# the development corpus and on camera frames of two seeds (made with
# tools/bench/camera_frames.py), the barcode images with a detection of the
# right class, the barcode-free images with any detection, and the
# rectangular Data Matrix images (datamatrix-4) classed two-dimensional.
#
# Usage (from the repository root, after a Release build in build-rel):
#   tools/train/compare_detectors.sh [-x EXTRA_SCALES] MODEL.tflite...
#   FRAMES=/work/data/det/eval/frames CORPUS=/work/shared/corpus/dev tools/train/compare_detectors.sh ...
# FRAMES is the prefix of the frame directories (FRAMES1, FRAMES2); they are
# made when missing. -x passes --extra-scales to every pass.
set -eu
CORPUS=${CORPUS:-/work/shared/corpus/dev}
FRAMES=${FRAMES:-/work/data/det/eval/frames}
BENCH=${BENCH:-build-rel/bench/detector_corpus}
EXTRA=""
if [ "${1:-}" = "-x" ]; then EXTRA="--extra-scales $2"; shift 2; fi
for seed in 1 2; do
  [ -d "$FRAMES$seed" ] || /usr/bin/python3 tools/bench/camera_frames.py "$CORPUS" "$FRAMES$seed" --seed "$seed"
done
printf '%-44s %-18s %-18s %-18s\n' model "dev (hit, free)" "frames 1" "frames 2"
for model in "$@"; do
  line=$(printf '%-44s' "$(basename "$model")")
  for dir in "$CORPUS" "${FRAMES}1" "${FRAMES}2"; do
    # shellcheck disable=SC2086
    out=$("$BENCH" "$dir" --model "$model" $EXTRA)
    hits=$(echo "$out" | sed -n 's/^barcode images with a detection of the right class: \([0-9]*\) .*/\1/p')
    free=$(echo "$out" | sed -n 's/^barcode-free images with any detection: \([0-9]*\) .*/\1/p')
    rect=$(echo "$out" | awk '$1 == "datamatrix-4" {print $2 "/" $4}')
    line="$line $(printf '%-18s' "$hits, $free, rect $rect")"
  done
  echo "$line"
done
