#!/usr/bin/env bash
# End-to-end: copies the program into a temporary folder with a prepared Projects.log,
# starts it under its own Xvfb and works it with the keyboard.
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- Projects.log:"; cat "$work/Projects.log" 2>/dev/null || true; exit 1; }

cp "$program" "$work/hourwell"
printf '[Alpha]\n03/03/12 09:15:02 - 03/03/12 11:40:57=Review of chapter 2\n' > "$work/Projects.log"
alpha_before=$(cat "$work/Projects.log")

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"; mkdir -m 700 "$XDG_RUNTIME_DIR"

start_program() {
    "$work/hourwell" 2>"$work/stderr" &
    program_pid=$!
    pids+=($program_pid)
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Hourwell$' | head -1)
    [ -n "$window" ] || fail "no main window"
    xdotool windowfocus --sync "$window"
}

wait_exit() {
    local code=0
    timeout 20 tail --pid="$program_pid" -f /dev/null || fail "the program did not end"
    wait "$program_pid" || code=$?
    [ "$code" = 0 ] || fail "exit code $code"
}

# A new project, timed and described from the keyboard, then the close box.
start_program
xdotool type --delay 20 "Gamma"
xdotool key alt+s
sleep 1.2
xdotool key alt+s
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Enter log message$' | head -1)
[ -n "$dialog" ] || fail "no log-message dialog"
xdotool type --delay 20 "Tested end to end"
xdotool key Return
for _ in $(seq 100); do grep -q '=Tested end to end$' "$work/Projects.log" && break; sleep 0.1; done
/usr/bin/python3 "$here/close_window.py" "$window"
wait_exit
grep -q '^\[Gamma\]$' "$work/Projects.log" || fail "no Gamma section"
grep -Eq '^[0-9/]+ [0-9:]+ - [0-9/]+ [0-9:]+=Tested end to end$' "$work/Projects.log" || fail "no entry"
[ "$(head -2 "$work/Projects.log")" = "$alpha_before" ] || fail "Alpha changed"

# Ended by the system while timing: the open entry is stored all the same.
start_program
xdotool type --delay 20 "Delta"
xdotool key alt+s
sleep 0.5
kill -TERM "$program_pid"
wait_exit
grep -q '^\[Delta\]$' "$work/Projects.log" || fail "no Delta section"
grep -q '=Application Terminated$' "$work/Projects.log" || fail "open entry not stored on SIGTERM"
[ "$(grep -c '^\[' "$work/Projects.log")" = 3 ] || fail "sections lost"
echo "e2e: 2 passed, 0 failed"
