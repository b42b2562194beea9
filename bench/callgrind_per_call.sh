#!/usr/bin/env bash
# bench/callgrind_per_call.sh BENCH_BINARY [ROW=PATTERN...]: instructions per call spent inside
# the native callback of each row of bench_script_binding (callgrind counts only while a function
# matching PATTERN runs; V8's own dispatch of the call is the same for every row and left out).
# Without ROW=PATTERN pairs, the rows and callbacks of the current benchmark are measured.
set -euo pipefail
bin=$1; shift
calls=10000 # one iteration of runLoop
pairs=("$@")
if [ ${#pairs[@]} -eq 0 ]; then
  pairs=(
    'method_no_arguments/raw=*rawEmpty*'        'method_no_arguments/bound=*functionCallback<*Probe::touch>*'
    'method_one_int/raw=*rawAdd*'               'method_one_int/bound=*functionCallback<*Probe::add>*'
    'method_one_int_by_macro/bound=*js_bench_Probe_addByMacro_v8*'
    'method_three_numbers/raw=*rawMix*'         'method_three_numbers/bound=*functionCallback<*Probe::mix>*'
    'method_string_40/raw=*rawMeasure*'         'method_string_40/bound=*functionCallback<*Probe::measure>*'
    'getter/raw=*rawGetValue*'                  'getter/bound=*getterCallback<*Probe::getValue*'
    'setter/raw=*rawSetValue*'                  'setter/bound=*setterCallback<*Probe::setValue>*'
    'class_static/raw=*rawTwice*'               'class_static/bound=*functionCallback<void*Probe::twice>*'
    'namespace_function/raw=*rawBump*'          'namespace_function/bound=*functionCallback<void*bumpCounter>*'
    'namespace_hand_written_body/bound=*bodyCallback<*js_bench_bumpBody*'
    'global_hand_written_body/raw=*rawBump*'    'global_hand_written_body/bound=*bodyCallback<*js_bench_bumpBody*'
  )
fi
for pair in "${pairs[@]}"; do
  row=${pair%%=*}
  pattern=${pair#*=}
  out=$(mktemp -d)
  KORRIN_BENCH_ITERATIONS=1 valgrind --tool=callgrind --smc-check=all --callgrind-out-file="$out/cg" \
    --collect-atstart=no --toggle-collect="$pattern" "$bin" --benchmark_filter="^$row/iterations" >/dev/null 2>&1
  total=$(callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }' || true)
  rm -rf "$out"
  [[ "$total" =~ ^[0-9]+$ ]] || total=0
  echo "$row $(( total / calls ))"
done
