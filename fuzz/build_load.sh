#!/usr/bin/env bash
# Builds the loader fuzz target: fuzz/out/load_fuzz.
# Run it on its seed corpus:
#   fuzz/out/load_fuzz -max_total_time=600 fuzz/out/corpus-load fuzz/corpus/load
exec "$(dirname "$0")/build_target.sh" load
