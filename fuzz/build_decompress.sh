#!/usr/bin/env bash
# Builds the decompress fuzz target: fuzz/out/decompress_fuzz.
# Run it on its seed corpus:
#   fuzz/out/decompress_fuzz -max_total_time=300 fuzz/out/corpus-decompress fuzz/corpus/decompress
exec "$(dirname "$0")/build_target.sh" decompress
