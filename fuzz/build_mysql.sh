#!/usr/bin/env bash
# Builds the MySQL packet and result fuzz target: fuzz/out/mysql_fuzz.
# Run it on its seed corpus:
#   fuzz/out/mysql_fuzz -max_total_time=600 fuzz/out/corpus-mysql fuzz/corpus/mysql
exec "$(dirname "$0")/build_target.sh" mysql
