#!/usr/bin/env bash
# End-to-end: one log kept in step between two computers by two real Syncthing instances
# on this machine's loopback. The second computer is the built program in a mount and
# host-name namespace of its own, with another machine id and the host name "laptop".
# usage: two_computers.sh PROGRAM LOGWRITER [scenario]
set -uo pipefail
program=$1
logwriter=$2
only=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
/usr/bin/python3 "$here/keymap.py"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

base=$(mktemp -d)
folders+=("$base")
pair() { /usr/bin/python3 "$here/syncpair.py" "$1" "$base" "${@:2}"; }
read -r st_a st_b < <(pair start links portable) || { echo "Syncthing did not start"; exit 1; }
# Each instance leads a process group of its own, its worker inside; a group is signalled
# only while its leader is a Syncthing still.
kill_syncthing() {
    local group
    for group in "$st_a" "$st_b"; do
        [ "$(ps -o comm= -p "$group" 2>/dev/null)" = syncthing ] && kill -- -"$group" 2>/dev/null
    done
    return 0
}
trap 'kill_syncthing; kill_ours "${pids[@]}"; rm -rf "${folders[@]}"' EXIT
a=$base/a
b=$base/b
head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$base/laptop-machine-id"

# Becomes a command run as the other computer would: its own machine id and host name.
on_laptop() {
    exec unshare --mount --uts sh -c 'mount --bind "$0" /etc/machine-id && hostname laptop && exec "$@"' \
        "$base/laptop-machine-id" "$@"
}

# Starts the program in $1 on the computer $2 (a or b); sets program_pid and window.
start_on() {
    if [ "$2" = a ]; then
        start_program "$1"
    else
        start_program "$1" on_laptop
    fi
}

# Closes the program's window as a person would, and waits until it has ended.
close_program() {
    /usr/bin/python3 "$here/close_window.py" "$window"
    wait_exit
}

copies() { ls "$1" | grep -c 'sync-conflict' ; }
count() { tr -d '\r' <"$1" | grep -c -- "$2"; }

# A log in the synced folders, the same on both computers once synced, and a program
# folder on each whose log is a link to it: on_a and on_b.
linked_folders() {
    printf "$1" >"$a/links/Projects.log"
    pair settle || return 1
    new_folder
    ln -s "$a/links/Projects.log" "$work/Projects.log"
    on_a=$work
    new_folder
    ln -s "$b/links/Projects.log" "$work/Projects.log"
    on_b=$work
}

# Both computers stop an entry while they cannot reach each other; Syncthing keeps one
# version as the log and the other as a conflict copy. The next start merges it: both
# logs then hold both entries once, and no copy is left anywhere.
conflict_copy_is_merged() {
    linked_folders '[Alpha]\nk=v\n' || return 1
    pair apart || return 1
    work=$on_a
    start_on "$on_a" a || return 1
    prompt_for "Alpha" && xdotool type --delay 20 "from the desktop" && xdotool key Return
    for _ in $(seq 50); do grep -q '=from the desktop$' "$a/links/Projects.log" && break; sleep 0.1; done
    close_program || return 1
    work=$on_b
    start_on "$on_b" b || return 1
    prompt_for "Alpha" && xdotool type --delay 20 "from the laptop" && xdotool key Return
    for _ in $(seq 50); do grep -q '=from the laptop$' "$b/links/Projects.log" && break; sleep 0.1; done
    close_program || return 1
    pair together && pair settle || return 1
    echo "conflict copies after the sync: $(copies "$a/links") and $(copies "$b/links")"
    [ "$(copies "$a/links")" -ge 1 ] || return 1
    work=$on_b
    start_on "$on_b" b || return 1
    for _ in $(seq 50); do [ "$(copies "$b/links")" = 0 ] && break; sleep 0.1; done
    close_program || return 1
    pair settle || return 1
    local side
    for side in "$a" "$b"; do
        [ "$(count "$side/links/Projects.log" '=from the desktop$')" = 1 ] &&
            [ "$(count "$side/links/Projects.log" '=from the laptop$')" = 1 ] &&
            [ "$(count "$side/links/Projects.log" '^k=v$')" = 1 ] &&
            [ "$(copies "$side/links")" = 0 ] || { cat "$side/links/Projects.log"; return 1; }
    done
}

# The desktop edits an entry's text in its window while the laptop, apart, stops an entry
# of its own; Syncthing keeps one version and the other as a conflict copy. The laptop,
# which knows nothing of the edit, merges first and keeps both texts; the desktop's next
# start knows the old text for the one its edit replaced. Both logs then hold the entry
# once, with its new text only, and the laptop's entry.
edit_while_apart_reaches_both_once() {
    linked_folders '[Alpha]\n01/04/27 09:00:00 - 01/04/27 10:00:00=old text\n' || return 1
    pair apart || return 1
    work=$on_a
    start_on "$on_a" a || return 1
    xdotool type --delay 20 "Alpha"
    xdotool key Tab Tab F2 ctrl+a
    xdotool type --delay 20 "new text"
    xdotool key Return
    for _ in $(seq 50); do grep -q '=new text$' "$a/links/Projects.log" && break; sleep 0.1; done
    close_program || return 1
    (on_laptop "$logwriter" add "$b/links/Projects.log" Alpha 1 laptop) || return 1
    pair together && pair settle || return 1
    echo "conflict copies after the sync: $(copies "$a/links") and $(copies "$b/links")"
    [ "$(copies "$b/links")" -ge 1 ] || return 1
    work=$on_b
    start_on "$on_b" b || return 1
    for _ in $(seq 50); do [ "$(copies "$b/links")" = 0 ] && break; sleep 0.1; done
    close_program || return 1
    pair settle || return 1
    echo "after the laptop's merge: $(count "$a/links/Projects.log" '=old text$') old, $(count "$a/links/Projects.log" '=new text$') new"
    work=$on_a
    start_on "$on_a" a && sleep 1 && close_program || return 1
    pair settle || return 1
    local side
    for side in "$a" "$b"; do
        [ "$(count "$side/links/Projects.log" '=new text$')" = 1 ] &&
            [ "$(count "$side/links/Projects.log" '=old text$')" = 0 ] &&
            [ "$(count "$side/links/Projects.log" '^laptop 0=from laptop$')" = 1 ] &&
            [ "$(copies "$side/links")" = 0 ] || { cat "$side/links/Projects.log"; return 1; }
    done
}

# Program and log together in the synced folder. The laptop starts while the desktop
# times an entry: it finds the desktop's record, stores nothing of it and leaves it be.
# After the desktop's Stop both logs hold the entry once.
portable_folder_record_stays() {
    cp "$program" "$a/portable/hourwell"
    printf '[Alpha]\nk=v\n' >"$a/portable/Projects.log"
    pair settle || return 1
    work=$a/portable
    start_on "$a/portable" a || return 1
    local desktop_pid=$program_pid desktop_window=$window
    xdotool type --delay 20 "Portable"
    xdotool key alt+s
    for _ in $(seq 50); do ls "$a/portable"/Projects.log.open-* >/dev/null 2>&1 && break; sleep 0.1; done
    pair settle || return 1
    ls "$b/portable"/Projects.log.open-* >/dev/null 2>&1 || return 1
    work=$b/portable
    start_on "$b/portable" b || return 1
    sleep 2
    close_program || return 1
    pair settle || return 1
    # Nothing stored of the running entry, and its record still there on both.
    grep -q Portable "$b/portable/Projects.log" && return 1
    ls "$a/portable"/Projects.log.open-* >/dev/null 2>&1 || return 1
    ls "$b/portable"/Projects.log.open-* >/dev/null 2>&1 || return 1
    work=$a/portable
    program_pid=$desktop_pid
    window=$desktop_window
    focus "$window"
    stop_with "portable done" || return 1
    close_program || return 1
    pair settle || return 1
    local side
    for side in "$a" "$b"; do
        [ "$(count "$side/portable/Projects.log" '=portable done$')" = 1 ] &&
            [ "$(count "$side/portable/Projects.log" 'Application Terminated')" = 0 ] &&
            ! ls "$side/portable"/Projects.log.open-* >/dev/null 2>&1 || return 1
    done
}

# Stops on the desktop, one after the other, while the laptop adds entries and Syncthing
# renames each computer's versions over the other's log. Once it has settled (and a start
# on each side has merged what copies are left), every acknowledged entry is in both logs
# once.
replacements_race_stops() {
    linked_folders '[Race]\nk=v\n' || return 1
    # Writes a few seconds apart on each side, as people make them: Syncthing names its
    # conflict copies to the second, and it replaces a file in the instant after its own
    # check of it; a write in either instant is lost to it unseen (see the README).
    local added=6
    (
        for j in $(seq "$added"); do
            (on_laptop "$logwriter" add "$b/links/Projects.log" Race 1 "laptop-$j") || exit 1
            sleep 3
        done
    ) >"$base/laptop.out" 2>&1 &
    local writer=$!
    pids+=($writer)
    work=$on_a
    start_on "$on_a" a || return 1
    local stops=8 i
    xdotool type --delay 20 "Race"
    for i in $(seq "$stops"); do
        xdotool key alt+s
        sleep 0.3
        stop_with "desktop $i" || { echo "stop $i not acknowledged"; return 1; }
        focus "$window"
        sleep 1.5
    done
    wait "$writer" || { echo "the laptop's writer failed"; cat "$base/laptop.out"; return 1; }
    close_program || return 1
    pair settle || return 1
    echo "conflict copies after the race: $(copies "$a/links") and $(copies "$b/links")"
    # Settled: each side's start merges what copies are left, until none is.
    local round
    for round in 1 2 3; do
        pair settle || return 1
        [ "$(copies "$a/links")" = 0 ] && [ "$(copies "$b/links")" = 0 ] && break
        work=$on_a
        start_on "$on_a" a && sleep 1 && close_program || return 1
        work=$on_b
        start_on "$on_b" b && sleep 1 && close_program || return 1
    done
    pair settle || return 1
    local side
    for side in "$a" "$b"; do
        for i in $(seq "$stops"); do
            [ "$(count "$side/links/Projects.log" "=desktop $i\$")" = 1 ] || { echo "desktop $i"; return 1; }
        done
        for i in $(seq "$added"); do
            [ "$(count "$side/links/Projects.log" "^laptop-$i 0=from laptop-$i\$")" = 1 ] || { echo "laptop $i"; return 1; }
        done
        [ "$(copies "$side/links")" = 0 ] || return 1
    done
}

# The processes of both instances' groups.
syncthing_pids() { pgrep -g "$st_a,$st_b" | tr '\n' '|' | sed 's/|$//'; }

# Every socket the two instances listen on is on 127.0.0.1, and none is UDP (no local
# discovery, no QUIC); discovery, relays, NAT, upgrades and reports are off as they run.
listens_on_loopback_only() {
    local ours
    ours=$(syncthing_pids)
    [ -n "$ours" ] || return 1
    local listening
    listening=$(ss -Htulnp | grep -E "pid=($ours)," )
    echo "$listening" | awk '{print "listening:", $1, $5}'
    pair off && [ -n "$listening" ] && ! echo "$listening" | grep -q '^udp' &&
        ! echo "$listening" | awk '{print $5}' | grep -vq '^127\.0\.0\.1:'
}

# Stopped by their process ids, nothing of them is left.
syncthing_ends() {
    kill_syncthing
    for _ in $(seq 50); do [ -z "$(syncthing_pids)" ] && return 0; sleep 0.1; done
    return 1
}

scenario "Syncthing listens on 127.0.0.1 only" listens_on_loopback_only
scenario "a conflict copy is merged on the next start" conflict_copy_is_merged
scenario "an edit made apart reaches both logs once, its new text only" edit_while_apart_reaches_both_once
scenario "a portable folder: the other computer's record stays" portable_folder_record_stays
scenario "Syncthing's replacements racing Stops lose nothing" replacements_race_stops
scenario "Syncthing ends with the test" syncthing_ends
finish "two computers"
