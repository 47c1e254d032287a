#!/usr/bin/env bash
# Builds the EFFECT fuzz target: fuzz/out/effect_fuzz.
# Run it on its seed corpus:
#   fuzz/out/effect_fuzz -max_total_time=300 -timeout=10 fuzz/out/corpus-effect fuzz/corpus/effect
exec "$(dirname "$0")/build_target.sh" effect
