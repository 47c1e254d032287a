#!/usr/bin/env bash
# Builds the WAV reader's fuzz target: fuzz/out/wav_fuzz. Run it on its seed corpus:
#   fuzz/out/wav_fuzz -max_total_time=600 fuzz/out/corpus-wav fuzz/corpus/wav
exec "$(dirname "$0")/build_target.sh" wav
