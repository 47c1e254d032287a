#!/usr/bin/env bash
# Builds the JPEG decoder's fuzz target: fuzz/out/jpeg_fuzz. Run it on its seed corpus:
#   fuzz/out/jpeg_fuzz -max_total_time=600 fuzz/out/corpus-jpeg fuzz/corpus/jpeg
exec "$(dirname "$0")/build_target.sh" jpeg
