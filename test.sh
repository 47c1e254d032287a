#!/usr/bin/env bash
# Install what is missing, build the normal and the sanitizer builds, run every test in both.
set -uo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
jobs=$(nproc)

tools/setup.sh build -DCMAKE_BUILD_TYPE=Release -DVANTO_PROFILE=use || exit 1
tools/setup.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVANTO_SANITIZE=ON -DVANTO_POOL_BYPASS=ON || exit 1

echo "== normal build"
ctest --test-dir build --output-on-failure -j"$jobs"
normal=$?

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j"$jobs"
asan=$?

[[ $normal -eq 0 && $asan -eq 0 ]]
