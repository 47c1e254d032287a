#!/usr/bin/env bash
# Builds the PNG decoder's fuzz target: fuzz/out/png_fuzz. Run it on its seed corpus:
#   fuzz/out/png_fuzz -max_total_time=600 fuzz/out/corpus-png fuzz/corpus/png
exec "$(dirname "$0")/build_target.sh" png
