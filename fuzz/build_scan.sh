#!/usr/bin/env bash
# Builds the scanner fuzz target: fuzz/out/scan_fuzz.
# Run it on its seed corpus:
#   fuzz/out/scan_fuzz -max_total_time=600 fuzz/out/corpus-scan fuzz/corpus/scan
exec "$(dirname "$0")/build_target.sh" scan
