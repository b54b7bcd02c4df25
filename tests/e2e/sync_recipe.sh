#!/usr/bin/env bash
# The README's recipe for one log on two computers, run word for word as it stands there
# for two users who each have a log already: the second computer's log is merged into
# the synced one by the program's next start, and nothing is lost.
set -uo pipefail
program=$1
readme=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

# The shell blocks of the README's section on two computers, one a line.
recipe=$(awk '/^## On two computers/ { on = 1; next } /^## / { on = 0 }
    on && /^```sh/ { block++; inside = 1; next } inside && /^```/ { inside = 0; next }
    on && inside { print block "\t" $0 }' "$readme")
block() { grep "^$1"$'\t' <<<"$recipe" | cut -f2-; }

# Runs block N of the recipe as the user whose home is given; fails on the first error.
as_user() { HOME=$1 bash -euc "$(block "$2")"; }

two_computers_with_logs() {
    work=$(mktemp -d) # where scenario() looks for the log if this fails
    folders+=("$work")
    local home_a home_b log
    home_a=$(mktemp -d) home_b=$(mktemp -d)
    folders+=("$home_a" "$home_b")
    for home in "$home_a" "$home_b"; do
        mkdir -p "$home/.local/lib/hourwell"
        cp "$program" "$home/.local/lib/hourwell/hourwell"
    done
    printf '[Alpha]\n03/03/12 09:00:00 - 03/03/12 10:00:00=On the desktop\n' >"$home_a/.local/lib/hourwell/Projects.log"
    printf '[Beta]\n03/04/12 09:00:00 - 03/04/12 10:00:00=On the laptop\n[Alpha]\n03/05/12 09:00:00 - 03/05/12 10:00:00=Alpha on the laptop\n' \
        >"$home_b/.local/lib/hourwell/Projects.log"
    [ -n "$(block 1)" ] && [ -n "$(block 2)" ] || { echo "the README has no recipe"; return 1; }
    as_user "$home_a" 1 || return 1
    # The sync tool brings the first computer's log over.
    mkdir -p "$home_b/Sync"
    cp "$home_a/Sync/Projects.log" "$home_b/Sync/Projects.log"
    as_user "$home_b" 2 || return 1
    work=$home_b/Sync # where scenario() shows the log if this fails
    start_program "$home_b/.local/lib/hourwell" || return 1
    log=$home_b/Sync/Projects.log
    for _ in $(seq 100); do
        if [ -z "$(find "$home_b/Sync" -name '*sync-conflict*')" ] && grep -q "=On the laptop$" "$log"; then break; fi
        sleep 0.1
    done
    [ -z "$(find "$home_b/Sync" -name '*sync-conflict*')" ] &&
        [ "$(grep -c '=On the desktop$' "$log")" = 1 ] &&
        [ "$(grep -c '=On the laptop$' "$log")" = 1 ] &&
        [ "$(grep -c '=Alpha on the laptop$' "$log")" = 1 ] &&
        [ "$(grep -c '^\[Alpha\]$' "$log")" = 1 ] &&
        [ -L "$home_b/.local/lib/hourwell/Projects.log" ] && [ -L "$home_a/.local/lib/hourwell/Projects.log" ]
}

# A computer with no log yet: the link alone.
a_computer_without_a_log() {
    local home
    home=$(mktemp -d)
    folders+=("$home")
    mkdir -p "$home/.local/lib/hourwell" "$home/Sync"
    printf '[Alpha]\nk=v\n' >"$home/Sync/Projects.log"
    HOME=$home bash -euc "$(block 1 | grep '^ln -s')" &&
        [ "$(cat "$home/.local/lib/hourwell/Projects.log")" = "$(printf '[Alpha]\nk=v')" ]
}

scenario "the README's recipe merges the second computer's log into the synced one" two_computers_with_logs
scenario "the README's link alone serves a computer without a log" a_computer_without_a_log
finish "sync recipe"
