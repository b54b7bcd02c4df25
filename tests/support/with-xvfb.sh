#!/usr/bin/env bash
# Runs a command under an X server of its own (Xvfb, on a free display), with DISPLAY
# and a private XDG_RUNTIME_DIR set; the server ends with the command.
# usage: with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail
runtime=$(mktemp -d)
# -noreset: the server keeps its keymap and settings when its last client goes.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$runtime/display" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -rf "$runtime"' EXIT
for _ in $(seq 100); do [ -s "$runtime/display" ] && break; sleep 0.1; done
[ -s "$runtime/display" ] || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$runtime/display")" XDG_RUNTIME_DIR="$runtime" XVFB_PID="$server"
chmod 700 "$runtime"
"$@"
