#!/usr/bin/env bash
# Times the show on its fixed step and prints where the time goes: the start-up, and the CPU and
# GPU time of the frame and of each pass. Options go to the program, for example
#   bench/benchmark.sh --startTime 95 --endTime 125 --recordFps 10
# The figures are also written to benchmark.json (--benchmarkOut names another file). Without a
# display the program starts a virtual one of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build >/dev/null
exec build/ondrevia --benchmark "$@"
