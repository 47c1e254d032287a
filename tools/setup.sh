#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: install missing packages, then configure
# and build one build directory. Usage: tools/setup.sh BUILD_DIR [cmake options]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1; shift
# VANTO_JOBS caps the build's parallelism where several builds share a machine.
jobs=${VANTO_JOBS:-$(nproc)}

missing=()
while read -r pkg; do
  [[ -z $pkg || $pkg == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done < "$top/packages.txt"
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # Server packages (databases, mail, web) must not leave daemons running: the
  # tests start their own on loopback. A policy answering 101 forbids starts.
  policy=/usr/sbin/policy-rc.d own_policy=
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && own_policy=1
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 || {
    apt-get update -qq >/dev/null && apt-get install -y -qq "${missing[@]}" >/dev/null; }
  if [[ -n $own_policy ]]; then rm -f "$policy"; trap - EXIT; fi
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
if [[ ! -f $top/$build/build.ninja ]]; then
  # A build optimised by a profile is preceded, when it is first configured,
  # by an instrumented build that runs the training workload.
  if [[ " $* " == *" -DVANTO_PROFILE=use "* ]]; then
    training=$top/$build-training profile=$top/$build-profile
    rm -rf "$profile"
    cmake -S "$top" -B "$training" -G Ninja "${launcher[@]}" "${@/#-DVANTO_PROFILE=use/-DVANTO_PROFILE=generate}" \
      -DVANTO_PROFILE_DIR="$profile" >/dev/null
    cmake --build "$training" --target vanto -- --quiet -j"$jobs"
    # Its standard input is lines to filter, as scripts read them with input.
    (cd "$training" && seq 60000 | awk '{ print ($1 % 3000 ? "00001 worker ms hit closed took ok hit job the closed" : "00002 job error timeout") }' |
      HOME=$training ./vanto -qw "$top/tools/profile_training.vt" >/dev/null)
    set -- "$@" -DVANTO_PROFILE_DIR="$profile"
  fi
  cmake -S "$top" -B "$top/$build" -G Ninja "${launcher[@]}" "$@" >/dev/null
fi
cmake --build "$top/$build" -- --quiet -j"$jobs"
