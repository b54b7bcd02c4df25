#!/usr/bin/env bash
# The Windows side of one log, through Wine's profile functions as a Windows program
# calls them: a log the built program makes new reads right there, a log both programs
# wrote into reads right here with each project once, and the README's step turns an
# older UTF-8 log into one Windows reads.
set -uo pipefail
program=$1
logwriter=$2
readme=$3
only=${4:-} # one scenario's function name, when debugging
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
/usr/bin/python3 "$here/keymap.py"

peer=$(mktemp -d)
folders+=("$peer")
x86_64-w64-mingw32-gcc -O1 -Wall -o "$peer/profile.exe" "$here/windows_profile.c" -lshell32 ||
    { echo "windows_peer: the Windows reader did not build"; exit 1; }
export WINEPREFIX="$peer/prefix" WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
# Wine's server outlives each call for a while; it goes with this script.
trap '/usr/lib/wine/wineserver64 -k 2>/dev/null; kill_ours "${pids[@]}"; rm -rf "${folders[@]}"' EXIT
windows() { /usr/lib/wine/wine64 "$peer/profile.exe" "$@" 2>>"$peer/wine.log"; }
# The first call makes Wine's folder; before any window of ours is up.
windows read /dev/null >/dev/null

time_text='[0-9/]+ [0-9:]+'
entry="$time_text - $time_text"

# What this program reads, once the line with the text is there.
read_here() {
    for _ in $(seq 100); do "$logwriter" read "$work/Projects.log" | grep -qF "=$1" && break; sleep 0.1; done
    "$logwriter" read "$work/Projects.log"
}

# Each line of the first argument against the pattern of the same line after it.
lines_match() {
    local text=$1 line i=0
    shift
    [ "$(printf '%s\n' "$text" | wc -l)" = $# ] || return 1
    while IFS= read -r line; do
        i=$((i + 1))
        printf '%s\n' "$line" | grep -Eqx -- "${!i}" || { echo "line $i: $line" >&2; return 1; }
    done <<<"$text"
}

first_bytes() { head -c "$1" "$work/Projects.log" | od -An -tx1 | tr -d ' \n'; }

# Typed as keys of their own (keymap.py), as a person types them.
stop_with_keys() {
    xdotool key alt+s
    sleep 0.5
    xdotool key alt+s
    focus_dialog || return 1
    xdotool key --delay 80 "$@"
    xdotool key Return
}

new_log_reads_on_windows() {
    new_folder
    start_program "$work" || return 1
    xdotool key --delay 80 M udiaeresis l l e r
    stop_with_keys s udiaeresis ssharp space EuroSign || return 1
    lines_match "$(read_here 'süß €')" '\[Müller\]' "$entry=süß €" || return 1
    # Windows-1252 with CR LF, as Windows makes a log.
    [ "$(first_bytes 10)" = 5b4dfc6c6c65725d0d0a ] || return 1
    lines_match "$(windows read "$work/Projects.log")" '\[Müller\]' "$entry=süß €" || return 1
    # The project box has the name selected: the next name replaces it.
    focus "$window"
    xdotool key --delay 80 Lstroke oacute d zacute
    stop_with_keys Lstroke oacute d zacute || return 1
    read_here 'Łódź' >/dev/null
    # A character Windows-1252 lacks: UTF-16LE with its mark, which Windows reads too.
    [ "$(first_bytes 2)" = fffe ] || return 1
    lines_match "$(windows read "$work/Projects.log")" \
        '\[Müller\]' "$entry=süß €" '\[Łódź\]' "$entry=Łódź" || return 1
    /usr/bin/python3 "$here/close_window.py" "$window"
    wait_exit
}

both_programs_write_one_log() {
    # A log an older version made, in UTF-8 with LF, then one entry from Windows.
    new_folder '[Müller]\n03/03/12 09:15:02 - 03/03/12 11:40:57=Größe\n'
    windows write "$work/Projects.log" 'Müller' '03/04/12 09:00:00 - 03/04/12 10:00:00' 'süß' ||
        return 1
    grep -q $'^\\[M\xfcller\\]\r$' "$work/Projects.log" || return 1 # in Windows' code page
    lines_match "$("$logwriter" read "$work/Projects.log")" '\[Müller\]' \
        '03/03/12 09:15:02 - 03/03/12 11:40:57=Größe' '03/04/12 09:00:00 - 03/04/12 10:00:00=süß' ||
        return 1
    start_program "$work" || return 1
    xdotool key --delay 80 M udiaeresis l l e r
    stop_with_keys t h i r d || return 1
    # Written once as UTF-16LE, every old line as it read.
    lines_match "$(read_here third)" '\[Müller\]' '03/03/12 09:15:02 - 03/03/12 11:40:57=Größe' \
        '03/04/12 09:00:00 - 03/04/12 10:00:00=süß' "$entry=third" || return 1
    [ "$(first_bytes 2)" = fffe ] || return 1
    # Windows reads the first section of a name; both are named right now.
    lines_match "$(windows read "$work/Projects.log")" '\[Müller\]' \
        '03/03/12 09:15:02 - 03/03/12 11:40:57=Größe' '\[Müller\]' \
        '03/03/12 09:15:02 - 03/03/12 11:40:57=Größe' || return 1
    /usr/bin/python3 "$here/close_window.py" "$window"
    wait_exit
}

older_utf8_log_turned_by_the_readme() {
    new_folder '[Müller]\n03/03/12 09:15:02 - 03/03/12 11:40:57=süß €\n[Łódź]\nk=Łódź\n'
    local step
    step=$(awk '/^```sh$/ { block = 1; text = ""; next }
                /^```$/ { if (block && text ~ /iconv/) print text; block = 0; next }
                block { text = text $0 "\n" }' "$readme")
    [ -n "$step" ] || { echo "no step with iconv in the README" >&2; return 1; }
    (cd "$work" && bash -euo pipefail -c "$step") || return 1
    lines_match "$(windows read "$work/Projects.log")" '\[Müller\]' \
        '03/03/12 09:15:02 - 03/03/12 11:40:57=süß €' '\[Łódź\]' 'k=Łódź' || return 1
    lines_match "$("$logwriter" read "$work/Projects.log")" '\[Müller\]' \
        '03/03/12 09:15:02 - 03/03/12 11:40:57=süß €' '\[Łódź\]' 'k=Łódź' || return 1
    # On a log that is no UTF-8 (Windows' own), iconv says so and the log stays.
    new_folder '[M\xfcller]\r\nk=v\r\n'
    local before
    before=$(od -An -tx1 "$work/Projects.log")
    (cd "$work" && bash -euo pipefail -c "$step") 2>"$work/iconv" && return 1
    grep -q 'illegal input sequence' "$work/iconv" &&
        [ "$(od -An -tx1 "$work/Projects.log")" = "$before" ] && [ -f "$work/Projects.log.utf16" ]
}

scenario "a log made new here reads right on Windows, in either of its encodings" new_log_reads_on_windows
scenario "a UTF-8 log that Windows wrote into reads right here, and is written as UTF-16LE" both_programs_write_one_log
scenario "the README's step turns an older UTF-8 log into one Windows reads" older_utf8_log_turned_by_the_readme
finish windows_peer
