#!/usr/bin/env bash
# Builds the PARSE fuzz target: fuzz/out/parse_fuzz.
# Run it on its seed corpus with the dictionary of rule words:
#   fuzz/out/parse_fuzz -dict=fuzz/parse.dict -max_total_time=600 fuzz/out/corpus-parse fuzz/corpus/parse
exec "$(dirname "$0")/build_target.sh" parse
