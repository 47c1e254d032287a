#!/usr/bin/env bash
# Builds the database values fuzz target: fuzz/out/db_values_fuzz.
# Run it on its seed corpus:
#   fuzz/out/db_values_fuzz -max_total_time=300 fuzz/out/corpus-db_values fuzz/corpus/db_values
exec "$(dirname "$0")/build_target.sh" db_values
