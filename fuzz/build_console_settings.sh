#!/usr/bin/env bash
# Builds the console settings fuzz target: fuzz/out/console_settings_fuzz.
# Run it on its seed corpus:
#   fuzz/out/console_settings_fuzz -max_total_time=300 fuzz/out/corpus-console_settings fuzz/corpus/console_settings
exec "$(dirname "$0")/build_target.sh" console_settings
