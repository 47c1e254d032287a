#!/usr/bin/env bash
# Builds the console settings fuzz target: fuzz/out/console_settings_fuzz.
# The reader needs only the settings, the screen buffer's size rule and the
# registry store it reads through. Run it on its seed corpus:
#   fuzz/out/console_settings_fuzz -max_total_time=300 fuzz/out/corpus-console_settings fuzz/corpus/console_settings
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$top/fuzz/out/corpus-console_settings"
clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$top/src" "$top/src/host/console/settings.cpp" "$top/src/host/console/screen.cpp" \
    "$top/src/platform/registry_store.cpp" "$top/fuzz/console_settings_fuzz.cpp" \
    -o "$top/fuzz/out/console_settings_fuzz"
echo "built $top/fuzz/out/console_settings_fuzz"
