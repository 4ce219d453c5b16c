#!/bin/sh
# Float training, quantisation-aware fine-tuning, export and evaluation of the
# detector; every step resumes from its checkpoint, so rerunning continues.
#   nohup tools/train/pipeline.sh >> /work/data/det/runs/pipeline.log 2>&1 &
# WAIT_PID: first wait for an already running float training to exit.
set -e
cd "$(dirname "$0")"
RUN=${RUN:-/work/data/det/runs}
PY=/usr/bin/python3
STEPS=${STEPS:-9000}
QAT_STEPS=${QAT_STEPS:-1500}
if [ -n "$WAIT_PID" ]; then
  while kill -0 "$WAIT_PID" 2>/dev/null; do sleep 60; done
fi
echo "float training $(date -u)"
$PY train.py --run "$RUN/main" --steps "$STEPS" --publish ../../models/detector_checkpoint.pt >> "$RUN/main.log" 2>&1
echo "quantisation-aware training $(date -u)"
$PY train.py --run "$RUN/qat" --qat --init "$RUN/main/last.pt" --lr 2e-4 --warmup 50 \
    --steps "$QAT_STEPS" >> "$RUN/qat.log" 2>&1
echo "export $(date -u)"
$PY export.py "$RUN/qat/last.pt" ../../models/barcode_detector.tflite
echo "evaluation $(date -u)"
$PY evaluate.py --weights "$RUN/main/last.pt" > "$RUN/eval_float.txt"
$PY evaluate.py --tflite ../../models/barcode_detector.tflite --limit 400 > "$RUN/eval_tflite.txt"
cat "$RUN/eval_float.txt" "$RUN/eval_tflite.txt"
echo "done $(date -u)"
