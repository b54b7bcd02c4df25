# Helpers of the end-to-end scripts: folders with the program and a log, starting it,
# typing into it as a person would, and counting scenarios. Sourced, with $program and
# $here set; a script started without a display runs again under an X server of its own.
if [ -z "${DISPLAY:-}" ]; then
    exec "$here/../support/with-xvfb.sh" bash "$0" "$@"
fi
passed=0
failed=0
pids=()
folders=()
# Signals only what this script started and is still running: the id of a program that
# ended may be another test's process by now.
ours() {
    local p=$1
    for _ in 1 2 3 4; do # a program a session manager this script started has started
        p=$(ps -o ppid= -p "$p" 2>/dev/null | tr -d ' ')
        [ -z "$p" ] || [ "$p" -le 1 ] && return 1
        [ "$p" = "$$" ] && return 0
    done
    return 1
}
kill_ours() {
    local p
    for p in "$@"; do ours "$p" && kill "$p" 2>/dev/null; done
    return 0
}
trap 'kill_ours "${pids[@]}"; rm -rf "${folders[@]}"' EXIT

# A folder of its own with the program and the given log.
new_folder() {
    work=$(mktemp -d)
    folders+=("$work")
    cp "$program" "$work/hourwell"
    [ $# -gt 0 ] && printf "$1" > "$work/Projects.log"
    return 0
}

# The visible window of a process with a title, within 20 s. Asked again and again: a
# search that meets a window being destroyed meanwhile (another program ending) fails.
find_window() {
    local found
    for _ in $(seq 100); do
        found=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        kill -0 "$1" 2>/dev/null || return 1 # ended: no window will come
        sleep 0.2
    done
    return 1
}

# Starts the program in $1, through the command given after it if any (which must exec
# the rest of its arguments, so the process is the program's); sets program_pid and
# window.
start_program() {
    local folder=$1 attempt before
    shift
    for attempt in 1 2; do
        before=$(cat "$folder/stderr" 2>/dev/null | wc -c)
        (cd "$folder" && if [ $# -gt 0 ]; then "$@" ./hourwell; else exec ./hourwell; fi 2>>"$folder/stderr") &
        program_pid=$!
        pids+=($program_pid)
        window=$(find_window "$program_pid" '^Hourwell$')
        if [ -n "$window" ]; then
            focus "$window"
            return 0
        fi
        # A program that could not reach the X server at all (a test machine too busy to
        # take the connection) is started once more; any other failure is the program's.
        tail -c +$((before + 1)) "$folder/stderr" 2>/dev/null | grep -q "could not connect to display" ||
            return 1
        echo "the program could not reach the X server; started again" >&2
    done
    return 1
}

wait_exit() {
    local code=0
    timeout 20 tail --pid="$program_pid" -f /dev/null || return 1
    wait "$program_pid" || code=$?
    [ "$code" = 0 ]
}

# Focuses a window as a window manager would on a click, and waits until it has it.
focus() {
    xdotool windowfocus --sync "$1"
    sleep 0.2
}

# Waits for the log-message dialog of the program and gives it the keyboard.
focus_dialog() {
    local dialog
    dialog=$(find_window "$program_pid" '^Enter log message$')
    [ -n "$dialog" ] || return 1
    focus "$dialog"
}

# Starts timing the project named and stops at once: the prompt has the keyboard.
prompt_for() {
    xdotool type --delay 20 "$1"
    xdotool key alt+s
    sleep 0.5
    xdotool key alt+s
    focus_dialog
}

# Stops with the dialog: types the text and Enter; waits until the text is on disk.
stop_with() {
    xdotool key alt+s
    focus_dialog || return 1
    xdotool type --delay 20 "$1"
    xdotool key Return
    for _ in $(seq 100); do tr -d '\r' <"$work/Projects.log" | grep -q "=$1\$" && return 0; sleep 0.1; done
    return 1
}

scenario() {
    local name=$1
    shift
    [ -n "${only:-}" ] && [ "$only" != "$1" ] && return
    if "$@"; then
        passed=$((passed + 1))
        echo "PASS: $name"
    else
        failed=$((failed + 1))
        echo "FAIL: $name"
        echo "--- Projects.log:"
        cat "$work/Projects.log" 2>/dev/null
        cat "$work/stderr" 2>/dev/null
    fi
    if [ -n "${program_pid:-}" ]; then
        kill_ours "$program_pid"
        # Gone, windows and all, before the next scenario looks for its own.
        timeout 10 tail --pid="$program_pid" -f /dev/null 2>/dev/null
    fi
}


# Prints the count and fails if any scenario failed or none ran.
finish() {
    echo "$1: $passed passed, $failed failed"
    [ "$failed" = 0 ] && [ "$passed" -gt 0 ]
}
