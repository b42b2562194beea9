#!/usr/bin/env bash
# tools/fuzz.sh [SECONDS] [NAME...]: builds the libFuzzer targets of fuzz/ with
# clang 14 (AddressSanitizer and UBSan, into build-fuzz/) and runs each for
# SECONDS (default 5) on a scratch copy of its seeds. A crash, leak or
# sanitizer report fails the run; the reproducer is kept in build-fuzz/crashes/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}; shift || true
"$here/tools/setup.sh"
dir="$here/build-fuzz"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DKORRIN_FUZZ=ON -DKORRIN_SANITIZE=address,undefined -DKORRIN_BUILD_TESTS=OFF -DKORRIN_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$dir" --target korrin_fuzzers -- -j"$(nproc)"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for src in "$here"/fuzz/*_fuzz.cpp; do n=$(basename "$src" _fuzz.cpp); names+=("$n"); done
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$here/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$dir/crashes"
passed=0; failed=0
for n in "${names[@]}"; do
  work=$(mktemp -d)
  seeds="$here/fuzz/corpus/$n"
  [ -d "$seeds" ] || seeds=""
  if "$dir/bin/fuzz_$n" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
       -artifact_prefix="$dir/crashes/$n-" "$work" $seeds >"$dir/fuzz_$n.log" 2>&1; then
    echo "fuzz $n: $(grep -Eo '#[0-9]+' "$dir/fuzz_$n.log" | tail -1 | tr -d '#') runs, no failure"
    passed=$((passed + 1))
  else
    echo "fuzz $n: FAILED (log: $dir/fuzz_$n.log)"; tail -30 "$dir/fuzz_$n.log"
    failed=$((failed + 1))
  fi
  rm -rf "$work"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
