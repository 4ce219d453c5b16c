#!/bin/sh
# Step 4 of README.md for one class-only candidate, beside the embedded model:
# grafts CHECKPOINT into the export of the weights it was trained from
# (BASE_MODEL, BASE_WEIGHTS: r29's, step 5), checks the contract, builds the
# scan tool with it (in build-cand), reads every set image by image and
# compares the texts with BASE_SCAN's, then the detection figures, the thin
# training symbols and the bare images without a right-class detection.
# Results go to OUT/NAME_*; each set's texts of BASE_SCAN are read once
# into OUT/base_SET.json.
#
# Usage (from the repository root, after a Release build in build-rel):
#   tools/train/judge_candidate.sh NAME CHECKPOINT OUT [BASE_SCAN]
# SETS (name:directory ...), CORE (a core to pin to), FRAMES (the prefix of
# the frame directories), FRACTION (graft_classes.py --fraction: the share
# of the class change taken, default all), BASE_MODEL and BASE_WEIGHTS
# (default /work/data/det/r29.tflite and r29.pt) may be set in the environment.
set -eu
N=$1 BASE=${4:-build-rel/cli/scan}
mkdir -p "$3"
P=$(realpath "$2") OUT=$(realpath "$3")
BASE_MODEL=$(realpath "${BASE_MODEL:-/work/data/det/r29.tflite}")
BASE_WEIGHTS=$(realpath "${BASE_WEIGHTS:-/work/data/det/r29.pt}")
SETS=${SETS:-"dev:/work/shared/corpus/dev s1:/work/frames/s1 s2:/work/frames/s2 st1:/work/synth/s1 \
st2:/work/synth/s2 st3:/work/synth/s3 st4:/work/synth/s4 fpf:/work/frames/fpf"}
RUN="nice ${CORE:+taskset -c $CORE}"
M=$OUT/$N.tflite
(cd tools/train
 /usr/bin/python3 graft_classes.py "$BASE_MODEL" "$BASE_WEIGHTS" \
     "$P" "$M" --keep-projection --fraction "${FRACTION:-1}" > "$OUT/${N}_graft.txt"
 /usr/bin/python3 -c "import export; export.check_contract('$M')")
# One candidate at a time in build-cand: the model is compiled in.
(flock 9
 [ -d build-cand ] || cmake -S . -B build-cand -G Ninja -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache > /dev/null
 cmake -B build-cand -DVRQ_DETECTOR_MODEL="$M" > /dev/null
 $RUN cmake --build build-cand -j1 --target scan > "$OUT/${N}_build.log"
 cp build-cand/cli/scan "$OUT/scan_$N") 9> "$OUT/.build.lock"
for s in $SETS; do
  n=${s%%:*} d=${s#*:}
  [ -f "$OUT/base_$n.json" ] || $RUN /usr/bin/python3 tools/train/scan_texts.py read "$BASE" "$d" "$OUT/base_$n.json"
  $RUN /usr/bin/python3 tools/train/scan_texts.py read "$OUT/scan_$N" "$d" "$OUT/${N}_$n.json"
  /usr/bin/python3 tools/train/scan_texts.py diff "$OUT/base_$n.json" "$OUT/${N}_$n.json" > "$OUT/diff_${N}_$n.txt"
done
FRAMES=${FRAMES:-/work/frames/s} $RUN tools/train/compare_detectors.sh -e "$M" > "$OUT/detect_$N.txt"
# The thin symbols come from the data directory that holds the base weights.
(cd tools/train && $RUN /usr/bin/python3 thin_classes.py "$BASE_WEIGHTS" "$P" \
     --data "$(dirname "$BASE_WEIGHTS")") > "$OUT/thin_$N.txt"
$RUN /usr/bin/python3 tools/train/frame_misses.py /work/shared/corpus/dev --model "$M" > "$OUT/bare_$N.txt"
tail -n 1 "$OUT"/diff_"$N"_*.txt
