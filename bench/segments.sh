#!/usr/bin/env bash
# Wall time of one window of the show recorded in 1, 2, … pieces at once (--jobs), the runs taken in
# turn so that a noisy machine weighs on each alike, and the share of the join (the sound mixed for
# the whole window, the pieces copied into one video).
#   bench/segments.sh [START [END [FPS [ROUNDS [JOBS...]]]]]   (default 30 40 30 2, jobs 1 2)
# Further program options come from BENCH_OPTIONS, e.g. BENCH_OPTIONS="--winX 1920 --winY 1080".
set -euo pipefail
cd "$(dirname "$0")/.."
start=${1:-30} end=${2:-40} fps=${3:-30} rounds=${4:-2}
shift $(($# < 4 ? $# : 4))
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(1 2)
bash scripts/build >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
read -r -a options <<<"${BENCH_OPTIONS:-}"

display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; fi
}
seconds() { date +%s.%N; }

printf '%-6s %-6s %10s %10s %8s\n' jobs round "wall s" "join s" "join %"
for round in $(seq "$rounds"); do
  for n in "${jobs[@]}"; do
    out="$work/show-$n.mp4"
    rm -f "$out"
    began=$(seconds)
    display build/ondrevia "${options[@]}" --record "$out" --startTime "$start" --endTime "$end" \
      --recordFps "$fps" --jobs "$n" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
    ended=$(seconds)
    wall=$(awk "BEGIN { print $ended - $began }")
    # With pieces the log says when they were done; what follows is the join.
    pieces=$(awk '/Recorded [0-9]+ segments in/ { print $(NF-1) }' "$work/log")
    if [ -n "$pieces" ]; then
      join=$(awk "BEGIN { print $wall - $pieces }")
      printf '%-6s %-6s %10.1f %10.1f %7.1f%%\n' "$n" "$round" "$wall" "$join" "$(awk "BEGIN { print 100 * $join / $wall }")"
    else
      printf '%-6s %-6s %10.1f %10s %8s\n' "$n" "$round" "$wall" - -
    fi
  done
done
