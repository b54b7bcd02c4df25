#!/usr/bin/env bash
# End-to-end: the built program in temporary folders with prepared logs, under its own
# Xvfb, worked with the keyboard as a person would. Each scenario counts as passed or
# failed; the run fails if any did.
set -uo pipefail
program=$1
only=${2:-} # one scenario's function name, when debugging
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
/usr/bin/python3 "$here/keymap.py"

new_project_by_keyboard() {
    new_folder '[Alpha]\n03/03/12 09:15:02 - 03/03/12 11:40:57=Review of chapter 2\n'
    local before
    before=$(cat "$work/Projects.log")
    start_program "$work" || return 1
    xdotool type --delay 20 "Gamma"
    xdotool key alt+s
    sleep 1.2
    stop_with "Tested end to end" || return 1
    /usr/bin/python3 "$here/close_window.py" "$window"
    wait_exit || return 1
    grep -q '^\[Gamma\]$' "$work/Projects.log" &&
        grep -Eq '^[0-9/]+ [0-9:]+ - [0-9/]+ [0-9:]+=Tested end to end$' "$work/Projects.log" &&
        [ "$(head -2 "$work/Projects.log")" = "$before" ]
}

terminated_while_timing() {
    new_folder '[Alpha]\nk=v\n'
    start_program "$work" || return 1
    xdotool type --delay 20 "Delta"
    xdotool key alt+s
    sleep 0.5
    kill -TERM "$program_pid"
    wait_exit || return 1
    grep -q '^\[Delta\]$' "$work/Projects.log" &&
        grep -q '=Application Terminated$' "$work/Projects.log" &&
        grep -q '^k=v$' "$work/Projects.log"
}

# Two copies of the program beside one log, both timing the same project.
two_copies_keep_each_others_entries() {
    new_folder '[Shared]\nold=entry\n'
    start_program "$work" || return 1
    local first_pid=$program_pid first_window=$window
    xdotool type --delay 20 "Shared"
    xdotool key alt+s
    start_program "$work" || return 1
    local second_pid=$program_pid second_window=$window
    xdotool type --delay 20 "Shared"
    xdotool key alt+s
    sleep 1
    program_pid=$first_pid
    focus "$first_window"
    stop_with "from copy A" || return 1
    program_pid=$second_pid
    focus "$second_window"
    stop_with "from copy B" || return 1
    kill_ours "$first_pid"
    grep -q '^old=entry$' "$work/Projects.log" &&
        grep -q '=from copy A$' "$work/Projects.log" &&
        grep -q '=from copy B$' "$work/Projects.log"
}

# A Windows log of plain ASCII with CR LF: an umlaut and a euro sign are written in
# Windows-1252, as Windows reads them.
windows_log_gets_windows_text() {
    new_folder '[Alpha]\r\n03/03/12 09:15:02 - 03/03/12 11:40:57=Review\r\n'
    start_program "$work" || return 1
    prompt_for "Alpha" || return 1
    # One key at a time, each on a key of its own in the keymap (keymap.py).
    xdotool key --delay 80 G r odiaeresis ssharp e space EuroSign
    xdotool key Return
    for _ in $(seq 100); do [ "$(grep -c $'\r$' "$work/Projects.log")" = 3 ] && break; sleep 0.1; done
    tail -c 10 "$work/Projects.log" | od -An -tx1 | tr -d ' \n' | grep -q '^3d4772f6df652080' &&
        [ "$(tail -c 2 "$work/Projects.log" | od -An -tx1 | tr -d ' \n')" = 0d0a ]
}

# A text pasted into the prompt, longer than every buffer of the store: the entry lands
# in its project, before the next section.
long_pasted_text_lands_in_its_project() {
    new_folder '[Alpha]\nk=v\n[Beta]\nb=1\n'
    local text
    text=$(head -c 70000 /dev/zero | tr '\0' p)
    start_program "$work" || return 1
    prompt_for "Alpha" || return 1
    printf %s "$text" | xclip -selection clipboard -quiet >/dev/null 2>&1 &
    local clipboard=$!
    pids+=($clipboard)
    sleep 0.5
    xdotool key ctrl+v
    sleep 0.5
    xdotool key Return
    for _ in $(seq 100); do grep -qF "=$text" "$work/Projects.log" && break; sleep 0.1; done
    kill_ours "$clipboard"
    [ "$(sed -n 1,2p "$work/Projects.log")" = $'[Alpha]\nk=v' ] &&
        sed -n 3p "$work/Projects.log" | awk -v text="$text" '{
            at = index($0, "=")
            exit !(substr($0, at + 1) == text &&
                   substr($0, 1, at - 1) ~ /^[0-9\/]+ [0-9:]+ - [0-9\/]+ [0-9:]+$/) }' &&
        [ "$(sed -n 4,5p "$work/Projects.log")" = $'[Beta]\nb=1' ]
}

# Typing completes a known name, letter case aside, in its own spelling.
completion_puts_in_the_known_name() {
    new_folder '[Zeta]\nk=v\n'
    start_program "$work" || return 1
    prompt_for "ze" || return 1
    xdotool type --delay 20 "completed"
    xdotool key Return
    for _ in $(seq 100); do grep -q '=completed' "$work/Projects.log" && break; sleep 0.1; done
    [ "$(grep -c '^\[' "$work/Projects.log")" = 1 ] && grep -q '=completed' "$work/Projects.log"
}

scenario "a new project timed and described by keyboard, closed by its close box" new_project_by_keyboard
scenario "typing completes a known name in its own letter case" completion_puts_in_the_known_name
scenario "ended by the system while timing" terminated_while_timing
scenario "two running copies keep each other's entries" two_copies_keep_each_others_entries
scenario "a Windows-1252 CRLF log gets Windows-1252 text" windows_log_gets_windows_text
scenario "a pasted text of 70,000 characters lands in its project" long_pasted_text_lands_in_its_project
finish e2e
