#!/usr/bin/env bash
# tools/test.sh [--asan | --tsan] [ctest arguments...]
#   default: builds everything into build/ and runs every test under Xvfb.
#   --asan:  the same with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
#   --tsan:  the threaded units under ThreadSanitizer (build-tsan/, tests labelled "base", "network" or "*_threads").
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=plain
case "${1:-}" in
  --asan) mode=asan; shift ;;
  --tsan) mode=tsan; shift ;;
esac

"$here/tools/setup.sh"

ctest_args=(--output-on-failure -j "$(nproc)")
case "$mode" in
  plain)
    dir=build
    "$here/tools/build.sh" "$dir" ;;
  asan)
    dir=build-asan
    "$here/tools/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug -DKORRIN_SANITIZE=address,undefined -DKORRIN_BUILD_BENCH=OFF
    # The leak checker's tracking of dynamic TLS guesses a block's bounds from the bytes before
    # it, and now and then reads a wild range at exit (the GL driver's LLVM keeps its thread
    # locals there): it crashes with "Tracer caught signal 11" after a passing test. The driver's
    # thread locals hold only its own allocations, which are suppressed anyway.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
    export LSAN_OPTIONS=suppressions=$here/tools/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ;;
  tsan)
    dir=build-tsan
    "$here/tools/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Debug -DKORRIN_SANITIZE=thread -DKORRIN_BUILD_BENCH=OFF
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tools/tsan.supp
    ctest_args+=(-L "^(base|network)$|_threads$") ;;
esac

cd "$here/$dir"
xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96 -maxclients 512 -noreset" ctest "${ctest_args[@]}" "$@"
