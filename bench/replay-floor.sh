#!/usr/bin/env bash
# The engine's own cost beside the driver's: a stretch of the show is timed by the engine's
# benchmark, then captured with apitrace and replayed with glretrace, which issues exactly the same
# GL calls with no engine around them. Two captures of different lengths are replayed, so that the
# loading both share cancels out of the replay's time per frame. The difference is the overhead;
# below about 40 frames per capture it is lost in the noise of the two timings.
#   bench/replay-floor.sh [START SECONDS [LENGTH SECONDS [FRAMES PER SECOND]]]   (default 30 8 5)
set -euo pipefail
cd "$(dirname "$0")/.."
start=${1:-30}
length=${2:-8}
fps=${3:-5}
bash scripts/build >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}
show() { # END OUTPUT [tracing command...]
  local end=$1 out=$2
  shift 2
  display "$@" build/ondrevia --benchmark --startTime "$start" --endTime "$end" --recordFps "$fps" \
    --benchmarkOut "$out" >/dev/null 2>&1
}
# Seconds glretrace takes for a whole capture, with the allocator kept from returning freed memory as
# the program keeps it (demo/main.cpp), so that neither pays for faulting the driver's bins back in.
replay() {
  GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=536870912 \
    display glretrace --benchmark "$1" 2>/dev/null | awk '/^Rendered/ { print $5 }'
}

short=$(awk "BEGIN { print $start + $length }")
long=$(awk "BEGIN { print $start + 2 * $length }")
show "$long" "$work/engine.json"
engine=$(tr -d '\n ' <"$work/engine.json" | sed -E 's/.*"frames":([0-9.]+).*"wallSeconds":([0-9.e+-]+).*/\2 \1/' |
  awk '{ print 1000 * $1 / $2 }')
show "$short" "$work/short.json" apitrace trace --api gl --output "$work/short.trace"
show "$long" "$work/long.json" apitrace trace --api gl --output "$work/long.trace"
floor=$(awk -v a="$(replay "$work/short.trace")" -v b="$(replay "$work/long.trace")" -v n="$(awk "BEGIN { print $length * $fps }")" \
  'BEGIN { print 1000 * (b - a) / n }')

awk -v engine="$engine" -v floor="$floor" 'BEGIN {
  printf "Show from %s s, %s s at %s frames per second, 800 x 600 unless options say otherwise\n", '"$start"', '"$length"', '"$fps"'
  printf "  engine, wall time per frame          %8.1f ms\n", engine
  printf "  replay of its GL calls per frame     %8.1f ms   (the driver floor)\n", floor
  printf "  engine overhead                      %8.1f ms   (%.1f %% of the frame)\n", engine - floor, 100 * (engine - floor) / engine
}'
