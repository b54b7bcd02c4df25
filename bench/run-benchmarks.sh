#!/usr/bin/env bash
# Runs every benchmark against a build folder and prints their tables.
set -euo pipefail
build=${1:?usage: run-benchmarks.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "## The store"; echo
"$build/bench/bench_store"
echo; echo "## Choosing a project"; echo
QT_QPA_PLATFORM=offscreen "$build/bench/bench_choose" 2>/dev/null
echo; echo "## Start-up"; echo
/usr/bin/python3 "$here/startup.py" "$build/hourwell" "$build/bench/minimal_window" "$build/bench/bench_makelog"
