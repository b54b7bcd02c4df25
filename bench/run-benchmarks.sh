#!/usr/bin/env bash
# Runs every benchmark against a build folder and prints their tables.
set -euo pipefail
build=$(cd "${1:?usage: run-benchmarks.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
load() { echo "Machine load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5 and 15 minutes) on $(nproc) processors"; }
load; echo
echo "## The store"; echo
"$build/bench/bench_store"
echo; echo "## Choosing the largest project (offscreen)"; echo
QT_QPA_PLATFORM=offscreen "$build/bench/bench_choose" 2>/dev/null
echo; echo "## The window on a 1,000,000-entry log (offscreen)"; echo
echo "| kind | open ms | names listed ms | rows | first choice ms | a letter typed ms | Start until idle ms | Stop, Enter to disk ms | a name typed after the Stop ms | in-place edit to disk ms | another program's section, until in the box ms | longest busy meanwhile ms |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for kind in UTF-8 Windows-1252 UTF-16LE; do
    "$build/bench/bench_makelog" "$work/Projects.log" 1000000 20 "$kind"
    sync # the generated log on disk: a Start syncs its record, and would wait for it
    printf '| %s ' "$kind"
    "$build/bench/bench_window" "$work/Projects.log" "Project 19" "Project 0" 2>/dev/null
done
echo; echo "## The window answering a window manager's ping on a 1,000,000-entry log (under Xvfb with openbox)"; echo
"$here/../tests/support/with-xvfb.sh" /usr/bin/python3 "$here/ping.py" "$build/hourwell" \
    "$build/bench/bench_makelog" 1000000
echo; echo "## Logs of odd shapes"; echo
"$build/bench/bench_shapes"
echo; echo "## The window on logs of odd shapes (offscreen; peak memory of the whole run)"; echo
echo "| shape | open ms | names listed ms | rows | first choice ms | a letter typed ms | Start until idle ms | Stop, Enter to disk ms | a name typed after the Stop ms | in-place edit to disk ms | another program's section, until in the box ms | longest busy meanwhile ms | peak MB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for shape in "5M sections" "script appends" "long line" "CR run" "empty headers"; do
    project=$("$build/bench/bench_makelog" "$work/Projects.log" --shape "$shape")
    sync
    printf '| %s ' "$shape"
    /usr/bin/time -f '%M' -o "$work/peak" "$build/bench/bench_window" "$work/Projects.log" "$project" 2>/dev/null | tr -d '\n'
    echo " $(( $(cat "$work/peak") / 1024 )) |"
done
echo; echo "## Start-up (under Xvfb)"; echo
"$here/../tests/support/with-xvfb.sh" /usr/bin/python3 "$here/startup.py" "$build/hourwell" \
    "$build/bench/minimal_window" "$build/bench/bench_makelog"
echo; load
