#!/usr/bin/env bash
# Install what is missing, build, and start the interpreter (no arguments: the REPL).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/tools/setup.sh" build -DCMAKE_BUILD_TYPE=Release -DVANTO_PROFILE=use >&2
exec "$top/build/vanto" "$@"
