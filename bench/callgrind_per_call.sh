#!/usr/bin/env bash
# bench/callgrind_per_call.sh BENCH_BINARY [ROW_REGEX]: instructions per script call of each row
# of bench_script_binding, counted by callgrind inside runLoop only. Two runs with different
# fixed iteration counts cancel the start-up and the script compilation.
set -euo pipefail
bin=$1
filter=${2:-.}
calls_per_run=10000
count() { # row iterations -> instructions
  local out; out=$(mktemp -d)
  KORRIN_BENCH_ITERATIONS=$2 valgrind --tool=callgrind --smc-check=all --callgrind-out-file="$out/cg" \
    --toggle-collect='*runLoop*' "$bin" --benchmark_filter="^$1/iterations" >/dev/null 2>&1
  callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'
  rm -rf "$out"
}
rows=$("$bin" --benchmark_list_tests=true --benchmark_filter="$filter")
for row in $rows; do
  low=$(count "$row" 1)
  high=$(count "$row" 3)
  echo "$row $(( (high - low) / (2 * calls_per_run) ))"
done
