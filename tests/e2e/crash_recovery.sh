#!/usr/bin/env bash
# End-to-end: an entry that runs survives whatever ends the program. The built program in
# temporary folders, under its own Xvfb with a window manager, killed, its display taken
# away, and driven by a real session manager (xsm) through a checkpoint and a logout.
set -uo pipefail
program=$1
only=${2:-} # one scenario's function name, when debugging
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# Starts timing a new project by keyboard in the focused window.
start_timing() {
    xdotool type --delay 20 "$1"
    xdotool key alt+s
    for _ in $(seq 50); do ls "$work"/Projects.log.open-* >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}

records() { ls "$work"/Projects.log.open-* 2>/dev/null | wc -l; }

# The stop time of the one entry of the project, in seconds since the epoch.
stop_seconds() {
    local line
    line=$(grep -A1 "^\[$1\]\$" "$work/Projects.log" | tail -1)
    date -d "$(echo "$line" | sed -E 's/^.* - (.*)=.*$/\1/')" +%s
}

killed_while_timing() {
    new_folder '[Alpha]\nk=v\n'
    start_program "$work" || return 1
    start_timing "Kappa" || return 1
    sleep 2.5
    local killed_at
    killed_at=$(date +%s)
    kill -KILL "$program_pid"
    wait "$program_pid" 2>/dev/null
    [ "$(records)" = 1 ] || return 1
    grep -q Kappa "$work/Projects.log" && return 1
    start_program "$work" || return 1
    # Stored once, stopped within the refresh interval (a second) of the kill, and not at
    # its start (a second or two late where the machine is busy).
    [ "$(grep -c '=Application Terminated$' "$work/Projects.log")" = 1 ] &&
        [ "$(grep -c '^\[Kappa\]$' "$work/Projects.log")" = 1 ] &&
        [ $((killed_at - $(stop_seconds Kappa))) -le 3 ] &&
        [ "$(records)" = 0 ] && grep -q '^k=v$' "$work/Projects.log"
}

two_copies_one_killed() {
    new_folder '[Alpha]\nk=v\n'
    start_program "$work" || return 1
    local first_pid=$program_pid
    start_timing "First" || return 1
    start_program "$work" || return 1
    local second_pid=$program_pid second_window=$window
    xdotool type --delay 20 "Second"
    xdotool key alt+s
    for _ in $(seq 50); do [ "$(records)" = 2 ] && break; sleep 0.1; done
    [ "$(records)" = 2 ] || return 1
    kill -KILL "$first_pid"
    wait "$first_pid" 2>/dev/null
    start_program "$work" || return 1
    # Only the killed copy's entry; the running copy's record stays until it stops.
    grep -q '^\[First\]$' "$work/Projects.log" && ! grep -q Second "$work/Projects.log" &&
        [ "$(records)" = 1 ] || return 1
    kill "$program_pid"
    program_pid=$second_pid
    focus "$second_window"
    stop_with "second stopped" || return 1
    for _ in $(seq 50); do [ "$(records)" = 0 ] && break; sleep 0.1; done
    [ "$(records)" = 0 ] && [ "$(grep -c '=Application Terminated$' "$work/Projects.log")" = 1 ]
}

# Another copy holds the lock of the log's folder; Stop, the text typed, Enter: while the
# write waits, the program is killed. The next start stores the entry once, with the text.
killed_while_a_stop_waits() {
    new_folder '[Alpha]\nk=v\n'
    start_program "$work" || return 1
    start_timing "Lambda" || return 1
    flock --close "$work" sleep 10 &
    local holder=$!
    pids+=($holder)
    sleep 0.3
    xdotool key alt+s
    focus_dialog || return 1
    xdotool type --delay 20 "typed while waiting"
    xdotool key Return
    for _ in $(seq 50); do grep -q 'typed while waiting' "$work"/Projects.log.open-* 2>/dev/null && break; sleep 0.1; done
    grep -q 'typed while waiting' "$work"/Projects.log.open-* || return 1
    kill -KILL "$program_pid"
    wait "$program_pid" 2>/dev/null
    kill_ours "$holder"
    wait "$holder" 2>/dev/null
    grep -q Lambda "$work/Projects.log" && return 1
    start_program "$work" || return 1
    [ "$(grep -c '=typed while waiting$' "$work/Projects.log")" = 1 ] &&
        ! grep -q '=Application Terminated$' "$work/Projects.log" && [ "$(records)" = 0 ]
}

# Anyone who may make files beside the log may put a FIFO there under a record's name:
# the window comes at once all the same, and the FIFO stays.
fifo_named_like_a_record() {
    new_folder '[Alpha]\nk=v\n'
    mkfifo "$work/Projects.log.open-00000000000000ff"
    local began
    began=$(date +%s%N)
    start_program "$work" || return 1
    local took=$((($(date +%s%N) - began) / 1000000))
    echo "the window came after $took ms"
    [ "$took" -le 5000 ] && [ -p "$work/Projects.log.open-00000000000000ff" ]
}

# One round of a desktop session's end: the X server and the program get SIGTERM at the
# same moment. Prints "at once" or "at the next start" for an entry stored, else nothing.
end_of_session_round() {
    new_folder '[Alpha]\nk=v\n'
    local folder=$work
    WORK=$folder PROGRAM_LIB="$here/lib.sh" "$here/../support/with-xvfb.sh" bash -c '
        program=unused here=unused
        source "$PROGRAM_LIB"
        work=$WORK
        start_program "$work" || exit 1
        xdotool type --delay 20 "Session"
        xdotool key alt+s
        for _ in $(seq 50); do ls "$work"/Projects.log.open-* >/dev/null 2>&1 && break; sleep 0.1; done
        # An entry that never started (a machine too busy to type in time) is no round.
        ls "$work"/Projects.log.open-* >/dev/null 2>&1 || exit 2
        sleep 0.3
        kill -TERM "$XVFB_PID" "$program_pid"
        timeout 20 tail --pid="$program_pid" -f /dev/null
        exit 0' >/dev/null 2>&1
    if [ $? = 2 ]; then
        echo "not started"
        return
    fi
    if grep -q '^\[Session\]$' "$folder/Projects.log"; then
        echo "at once"
        return
    fi
    # The next start stores what the record holds once its window is up: it runs until no
    # record is left (20 s at most).
    "$here/../support/with-xvfb.sh" bash -c "cd '$folder' && (./hourwell & p=\$!; sleep 0.5
        for _ in \$(seq 100); do ls Projects.log.open-* >/dev/null 2>&1 || break; sleep 0.2; done
        kill \$p; wait \$p)" >/dev/null 2>&1
    grep -q '^\[Session\]$' "$folder/Projects.log" && echo "at the next start"
}

end_of_session_ten_rounds() {
    local stored=0 at_once=0 result
    for round in $(seq 10); do
        for _ in 1 2 3; do
            result=$(end_of_session_round)
            [ "$result" != "not started" ] && break
        done
        [ -n "$result" ] && [ "$result" != "not started" ] && stored=$((stored + 1))
        [ "$result" = "at once" ] && at_once=$((at_once + 1))
    done
    echo "end of session: $stored of 10 entries stored, $at_once of them at once"
    [ "$stored" = 10 ]
}

# A real session manager starts the program; a checkpoint leaves the entry running and the
# window open, a logout (shutdown with checkpoint) stores it.
session_manager() {
    new_folder '[Alpha]\nk=v\n'
    local home
    home=$(mktemp -d)
    folders+=("$home")
    printf '%s\n' "$work/hourwell" >"$home/.xsmstartup"
    (cd "$home" && HOME=$home exec xsm >/dev/null 2>&1) &
    local xsm_pid=$!
    pids+=($xsm_pid)
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Hourwell$' | head -1)
    [ -n "$window" ] || return 1
    program_pid=$(xdotool getwindowpid "$window")
    focus "$window"
    start_timing "Session" || return 1
    /usr/bin/python3 "$here/press_button.py" 'xsm: Default' 1 0 || return 1 # Checkpoint
    /usr/bin/python3 "$here/press_button.py" 'Checkpoint' 0 1 || return 1  # its name field
    xdotool type --delay 30 "Hourwell test"
    /usr/bin/python3 "$here/press_button.py" 'Checkpoint' -1 0 || return 1 # "Checkpoint"
    sleep 2
    kill -0 "$program_pid" && xdotool search --onlyvisible --pid "$program_pid" --name '^Hourwell$' >/dev/null &&
        ! grep -q Session "$work/Projects.log" && [ "$(records)" = 1 ] || return 1
    # Shutdown, with checkpoint: the first item of the button's menu. The session has
    # the name of the checkpoint now.
    /usr/bin/python3 "$here/press_button.py" 'xsm: Hourwell test' 1 1 1 || return 1
    /usr/bin/python3 "$here/press_button.py" 'Shutdown' 0 1 || return 1
    xdotool type --delay 30 "Hourwell test"
    /usr/bin/python3 "$here/press_button.py" 'Shutdown' -1 0 || return 1
    timeout 20 tail --pid="$program_pid" -f /dev/null || return 1
    grep -q '^\[Session\]$' "$work/Projects.log" &&
        [ "$(grep -c '=Application Terminated$' "$work/Projects.log")" = 1 ] && [ "$(records)" = 0 ]
}

scenario "killed while timing: stored once at the next start" killed_while_timing
scenario "two copies on one log, one killed: only its entry is recovered" two_copies_one_killed
scenario "killed while a Stop waits for another copy's lock: the text typed is stored once" killed_while_a_stop_waits
scenario "a FIFO named like a record does not hold the start" fifo_named_like_a_record
scenario "X server and program ended at once, 10 rounds: every entry stored" end_of_session_ten_rounds
scenario "session manager: a checkpoint goes on timing, a logout stores" session_manager
finish crash_recovery
