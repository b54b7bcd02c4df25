#!/usr/bin/env bash
# Installing what the tests need (openbox makes itself the default window and session
# manager) leaves the desktop's choice as it was: ./hw's steps on a database of
# alternatives of the test's own, as a desktop in auto and in manual mode has it, and a
# machine without one.
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ALTERNATIVES_OPTIONS=(--altdir "$work/alternatives" --admindir "$work/admin")
source "$source/hw"
set +e
passed=0 failed=0
check() {
    if eval "$2"; then passed=$((passed + 1)); echo "PASS: $1"; else failed=$((failed + 1)); echo "FAIL: $1"; fi
}
alternative() { update-alternatives "${ALTERNATIVES_OPTIONS[@]}" --quiet "$@" >/dev/null 2>&1; }
state() {
    local group
    for group in "${SESSION_GROUPS[@]}"; do
        update-alternatives "${ALTERNATIVES_OPTIONS[@]}" --query "$group" 2>/dev/null |
            grep -E '^(Status|Value|Alternative):'
    done
}

for mode in auto manual none; do
    rm -rf "$work/alternatives" "$work/admin" "$work/bin"
    mkdir -p "$work/alternatives" "$work/admin" "$work/bin"
    for program in desktop-wm desktop-session openbox openbox-session; do
        printf '#!/bin/sh\n' >"$work/bin/$program"
        chmod +x "$work/bin/$program"
    done
    # The desktop's own managers, if it has any.
    if [ "$mode" != none ]; then
        alternative --install "$work/bin/x-window-manager" x-window-manager "$work/bin/desktop-wm" 20
        alternative --install "$work/bin/x-session-manager" x-session-manager "$work/bin/desktop-session" 20
    fi
    [ "$mode" = manual ] && alternative --set x-window-manager "$work/bin/desktop-wm"
    desktop=$(state)
    before=$(known_alternatives)
    # What installing openbox does.
    alternative --install "$work/bin/x-window-manager" x-window-manager "$work/bin/openbox" 90
    alternative --install "$work/bin/x-session-manager" x-session-manager "$work/bin/openbox-session" 40
    check "$mode: installing openbox changes the alternatives (the test's premise)" '[ "$(state)" != "$desktop" ]'
    restore_alternatives "$before"
    check "$mode: the desktop's managers are as they were" '[ "$(state)" = "$desktop" ]'
done
echo "alternatives: $passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
