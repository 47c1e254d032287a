#!/usr/bin/env bash
# Builds every fuzz target (fuzz/*_fuzz.cpp) for libFuzzer into fuzz/out,
# from a clean clone too: the packer's generated files come from the release
# build, which is set up first when it is missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[[ -f $top/build/generated/boot_images.cpp ]] ||
    "$top/tools/setup.sh" build -DCMAKE_BUILD_TYPE=Release -DVANTO_PROFILE=use
for src in "$top"/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" _fuzz.cpp)
    "$top/fuzz/build_target.sh" "$name"
done
