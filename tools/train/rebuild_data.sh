#!/bin/sh
# Regenerates what the class fine-tunes of README.md step 5 read (the pools,
# the first shards of every set in mix56, the selected fill47 scenes, the
# mixes' links, r29's weights and export) on a fresh machine. Every step
# skips what exists, so rerunning resumes; sets come in the order the
# training needs them: the state of step 5 (mix17, mix41) first, then what
# only the rounds (mix50, mix55, mix56) read.
#   D=/work/data/det taskset -c A,B nohup tools/train/rebuild_data.sh >> LOG 2>&1 &
# WORKERS processes per set (default 2).
set -eu
cd "$(dirname "$0")"
TRAIN=$(pwd)
D=${D:-/work/data/det}
W=${WORKERS:-2}
PY=/usr/bin/python3
mkdir -p "$D"

pool() {  # NAME ARGS...
  n=$1; shift
  [ -f "$D/$n.npz" ] || (cd ../data && $PY symbols.py "$D/$n.npz" "$@")
}
shards() {  # SET COUNT ARGS...
  s=$1 c=$2; shift 2
  echo "$s: $c shards $(date -u)"
  (cd ../data && $PY generate.py "$D/$s" --scenes $((c * 256)) --workers "$W" \
       --backgrounds "$D/backgrounds.npz" "$@")
}
link() {  # MIX SET FIRST LAST COPIES
  mkdir -p "$D/$1"
  for n in $(seq "$3" "$4"); do for c in $(seq 1 "$5"); do
    ln -sf "../$2/$(printf shard_%05d.npz "$n")" "$D/$1/$(printf shard_%s_%05d_%d.npz "$2" "$n" "$c")"
  done; done
}

echo "pools $(date -u)"
pool symbols2 --per-format 400 --seed 2 &
pool symbols6 --per-format 1500 --seed 6 --rectangle-share 1.0 --formats datamatrix
wait
pool symbols3 --per-format 400 --seed 3 --dense-share 0.3 --rectangle-share 0.3 &
pool symbols4 --per-format 400 --seed 4 --rectangle-share 1.0 --dense-share 0.2
wait
pool symbols7 --per-format 150 --seed 7 --dense-share 1.0 --formats qr datamatrix aztec &
[ -f "$D/backgrounds.npz" ] || (cd ../data && $PY backgrounds.py "$D/backgrounds.npz")
wait
pool symbols8 --per-format 150 --seed 8 --dense-share 1.0 --dense-chars 1000 3000 --formats qr datamatrix aztec

# mix17 and mix41 (the starting state of step 5)
shards rectstrips13 8 --seed 50 --strips --symbols "$D/symbols6.npz"
shards strips6 12 --seed 6 --strips --symbols "$D/symbols2.npz"
shards train5 10 --seed 5 --symbols "$D/symbols2.npz"
shards rect10 10 --seed 20 --texture-share 0.3 --symbols "$D/symbols6.npz" "$D/symbols2.npz"
shards frames12 8 --seed 40 --frames --symbol-long 8 64 --picture-long 16 140 --thin-linear 0.5 \
    --texture-share 0.3 --symbols "$D/symbols6.npz" "$D/symbols2.npz" "$D/symbols4.npz"
shards frames8 8 --seed 12 --frames --symbols "$D/symbols2.npz" "$D/symbols3.npz" "$D/symbols4.npz"
shards dense16 8 --seed 16 --symbols "$D/symbols7.npz"
shards dense7 8 --seed 10 --symbols "$D/symbols3.npz"
link mix15 rectstrips13 0 7 1; link mix15 strips6 0 11 1; link mix15 train5 0 9 1
link mix15 rect10 0 9 1; link mix15 frames12 0 7 2; link mix15 frames8 0 7 2
mkdir -p "$D/mix16"; cp -P "$D"/mix15/* "$D/mix16/"; link mix16 dense16 0 7 2; link mix16 dense7 0 7 1
mkdir -p "$D/mix17"; cp -P "$D"/mix16/* "$D/mix17/"; link mix17 rectstrips13 0 7 4; link mix17 rect10 0 9 2
mkdir -p "$D/mix41"; cp -P "$D"/mix17/* "$D/mix41/"
for n in $(seq 0 7); do for c in 5 6 7 8; do
  ln -sf "../rectstrips13/$(printf shard_%05d.npz "$n")" "$D/mix41/$(printf shard_rectstrips13_%05d_%d.npz "$n" "$c")"
done; done
# r29's weights (the base of every graft and fine-tune) and its export
cd ../..
[ -f "$D/r29.pt" ] || $PY tools/train/strip_branches.py models/detector_checkpoint.pt "$D/r29.pt"
[ -f "$D/r29.tflite" ] || git show 7fcf161:models/barcode_detector.tflite > "$D/r29.tflite"
cd "$TRAIN"
echo "mix41 ready $(date -u)"

# mix50 and mix55 (the round)
shards rectstrips13 16 --seed 50 --strips --symbols "$D/symbols6.npz"
shards fill47 31 --seed 61 --fill-frame 0.8 --texture-share 0.3 --symbols "$D/symbols8.npz" "$D/symbols7.npz"
sel() {  # OUT FIRST LAST
  [ -d "$D/$1" ] || $PY select_scenes.py "$D/r29.pt" "$D/$1" $(seq -f "$D/fill47/shard_%05g.npz" "$2" "$3")
}
sel sel49 0 7; sel sel50b 8 19; sel sel50c 20 30
mkdir -p "$D/mix50"; cp -P "$D"/mix41/* "$D/mix50/"
for s in sel49 sel50b sel50c; do
  for f in "$D/$s"/*.npz; do
    for c in $(seq 1 6); do ln -sf "../$s/$(basename "$f")" "$D/mix50/shard_${s}_$(basename "$f" .npz)_$c.npz"; done
  done
done
mkdir -p "$D/mix55"; cp -P "$D"/mix50/* "$D/mix55/"; link mix55 rectstrips13 8 15 4
echo "mix55 ready $(date -u)"

# mix56 (round 34, the embedded model): thin Data Matrix rectangles
pool symbols9 --per-format 800 --seed 9 --rectangle-share 1.0 --rectangle-min-ratio 6 --formats datamatrix
shards thinstrips56 8 --seed 56 --strips --symbols "$D/symbols9.npz"
shards thinrect56 8 --seed 57 --texture-share 0.3 --symbols "$D/symbols9.npz" "$D/symbols2.npz"
mkdir -p "$D/mix56"; cp -P "$D"/mix55/* "$D/mix56/"; link mix56 thinstrips56 0 7 4; link mix56 thinrect56 0 7 2
echo "mix56 ready $(date -u)"
