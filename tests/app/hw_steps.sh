#!/usr/bin/env bash
# ./hw's install, build, test and run steps on machines unlike the developer's: a PATH of
# stand-ins for apt-get, dpkg-query, update-alternatives, sudo, id, cmake and ctest that
# answer as a bare Debian does and record what they were asked, no display. The real
# tools hw uses besides (grep, sed, ...) are linked in; sudo only where a case has it.
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {
    if eval "$2"; then passed=$((passed + 1)); echo "PASS: $1"; else failed=$((failed + 1)); echo "FAIL: $1"; fi
}

# What the tests call, and the package each comes from: a bare system lacks them all.
needed_by_tests=(
    "Xvfb xvfb" "xauth xauth" "xdotool xdotool" "python3 python3" "Xlib python3-xlib"
    "chattr e2fsprogs" "setfacl acl" "setfattr attr" "dbus-run-session dbus" "at-spi-bus-launcher at-spi2-core"
    "pyatspi python3-pyatspi" "openbox openbox" "xsm x11-session-utils" "xclip xclip"
    "syncthing syncthing" "setpriv util-linux" "ss iproute2" "ps procps" "pgrep procps"
)

make_stubs() { # FOLDER
    local bin=$1/bin tool
    mkdir -p "$bin"
    for tool in bash sh env grep sed awk cat rm mkdir mktemp find sort cut tee dirname printf \
        date head tail wc tr true false rmdir getent ln cp mv touch chmod sleep; do
        ln -sf "$(type -P "$tool")" "$bin/$tool"
    done
    # Each stand-in appends its arguments to calls, one line a call.
    cat >"$bin/id" <<'EOF'
#!/bin/sh
[ "$1" = -u ] && { echo "$STUB_UID"; exit 0; }
exec /usr/bin/id "$@"
EOF
    cat >"$bin/dpkg-query" <<'EOF'
#!/bin/sh
package=$(eval echo \${$#})
grep -qx "$package" "$STATE/installed" 2>/dev/null || { echo "dpkg-query: no packages found matching $package" >&2; exit 1; }
printf 'install ok installed'
EOF
    cat >"$bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $* (uid $STUB_UID_NOW)" >>"$STATE/calls"
[ "$1" = update ] && [ -e "$STATE/apt-update-fails" ] && { echo "E: Failed to fetch" >&2; exit 100; }
[ "$1" = install ] && [ -e "$STATE/apt-install-fails" ] && { echo "E: Unable to locate package" >&2; exit 100; }
[ "$STUB_UID_NOW" = 0 ] || { echo "E: Could not open lock file - open (13: Permission denied)" >&2; exit 100; }
for word in "$@"; do
    case "$word" in -*|install|update) ;; *) echo "$word" >>"$STATE/installed" ;; esac
    # What openbox's own install does: it registers as both managers.
    if [ "$word" = openbox ]; then
        echo "x-window-manager /usr/bin/openbox" >>"$STATE/alternatives"
        echo "x-session-manager /usr/bin/openbox-session" >>"$STATE/alternatives"
    fi
done
EOF
    cat >"$bin/update-alternatives" <<'EOF'
#!/bin/sh
echo "update-alternatives $*" >>"$STATE/calls"
case "$1" in --quiet) shift ;; esac
case "$1" in
--list)
    grep "^$2 " "$STATE/alternatives" 2>/dev/null | cut -d' ' -f2 | grep . ||
        { echo "update-alternatives: error: no alternatives for $2" >&2; exit 2; } ;;
--remove)
    [ "$STUB_UID_NOW" = 0 ] || { echo "update-alternatives: error: unable to remove: Permission denied" >&2; exit 2; }
    grep -vx "$2 $3" "$STATE/alternatives" >"$STATE/alternatives.new"; mv "$STATE/alternatives.new" "$STATE/alternatives" ;;
esac
EOF
    cat >"$bin/cmake" <<'EOF'
#!/bin/sh
echo "cmake $*" >>"$STATE/calls"
case "$1" in
-S) [ -e "$STATE/configure-fails" ] && { echo "CMake Error: Qt6 not found" >&2; exit 1; }; mkdir -p "$4"; exit 0 ;;
--build) echo "[ 50%] Building CXX object"; [ -e "$STATE/build-fails" ] && { echo "error: expected ';'" >&2; exit 2; }; exit 0 ;;
--install)
    build=$2 prefix=
    while [ $# -gt 0 ]; do [ "$1" = --prefix ] && prefix=$2; shift; done
    mkdir -p "$DESTDIR$prefix/bin" "$DESTDIR$prefix/lib/hourwell"
    printf '#!/bin/sh\n' >"$DESTDIR$prefix/lib/hourwell/hourwell"; chmod +x "$DESTDIR$prefix/lib/hourwell/hourwell"
    ln -sf ../lib/hourwell/hourwell "$DESTDIR$prefix/bin/hourwell"
    printf '%s\n%s' "$prefix/lib/hourwell/hourwell" "$prefix/bin/hourwell" >"$build/install_manifest.txt" ;;
esac
EOF
    cat >"$bin/ctest" <<'EOF'
#!/bin/sh
echo "ctest $*" >>"$STATE/calls"
[ -e "$STATE/ctest-fails" ] && { echo "1 tests failed out of 20"; exit 8; }
echo "100% tests passed, 0 tests failed out of 20"
EOF
    chmod +x "$bin"/id "$bin"/dpkg-query "$bin"/apt-get "$bin"/update-alternatives "$bin"/cmake "$bin"/ctest
}
sudo_stub() { # FOLDER: a sudo that runs the command as root, or one that refuses
    if [ "$2" = refuses ]; then
        printf '#!/bin/sh\necho "sudo: a password is required" >&2\nexit 1\n' >"$1/bin/sudo"
    else
        printf '#!/bin/sh\necho "sudo $*" >>"$STATE/calls"\nexec env STUB_UID_NOW=0 "$@"\n' >"$1/bin/sudo"
    fi
    chmod +x "$1/bin/sudo"
}

# A checkout of hw alone, on a machine as the case describes; runs hw with ARGS.
# Sets out (what it printed), code, and STATE for the checks.
run_hw() { # CASE-FOLDER UID SUDO ALTERNATIVES ARGS...
    local folder=$work/$1 uid=$2 sudo=$3 alternatives=$4
    shift 4
    rm -rf "$folder"
    mkdir -p "$folder/checkout/bench" "$folder/state" "$folder/home"
    cp "$source/hw" "$folder/checkout/hw"
    printf '#!/bin/sh\necho "run-benchmarks $*" >>"$STATE/calls"\n' >"$folder/checkout/bench/run-benchmarks.sh"
    chmod +x "$folder/checkout/bench/run-benchmarks.sh"
    make_stubs "$folder"
    [ "$sudo" = none ] || sudo_stub "$folder" "$sudo"
    STATE=$folder/state
    printf '%s' "$alternatives" >"$STATE/alternatives"
    touch "$STATE/calls" "$STATE/installed"
    [ -n "${FAIL_STEP:-}" ] && touch "$STATE/$FAIL_STEP"
    out=$(cd "$folder/checkout" && env -i PATH="$folder/bin" HOME="$folder/home" STATE="$STATE" \
        STUB_UID="$uid" STUB_UID_NOW="$uid" bash ./hw "$@" 2>&1)
    code=$?
}
asked_to_install() { grep '^apt-get .*install' "$STATE/calls" | tr ' ' '\n' | grep -qx "$1"; }
last_line() { tail -1 <<<"$out"; }

desktop=$'x-window-manager /usr/bin/mutter\nx-session-manager /usr/bin/gnome-session\n'
wm_only=$'x-window-manager /usr/bin/xfwm4\n'
# case | uid | sudo | alternatives before
cases=(
    "bare minbase as root|0|none|"
    "desktop with both alternatives|0|none|$desktop"
    "one alternative only|0|none|$wm_only"
    "a user with sudo|1000|works|"
    "a user with sudo, a desktop|1000|works|$desktop"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name uid sudo alternatives <<<"$row"
    alternatives=${row#*|*|*|}
    run_hw case "$uid" "$sudo" "$alternatives" test
    check "$name: ./hw test succeeds" '[ "$code" = 0 ]' || echo "$out"
    missing=()
    for pair in "${needed_by_tests[@]}"; do asked_to_install "${pair#* }" || missing+=("$pair"); done
    check "$name: every package the tests call is installed" '[ ${#missing[@]} = 0 ]' || echo "missing: ${missing[*]}"
    check "$name: the desktop's window and session managers are as they were" \
        '[ "$(sort "$STATE/alternatives" | grep .)" = "$(printf "%s" "$alternatives" | sort | grep .)" ]'
    check "$name: the tests ran" 'grep -q "^ctest" "$STATE/calls"'
    if [ "$uid" != 0 ]; then
        check "$name: apt-get ran through sudo" 'grep -q "^sudo .*apt-get.*install" "$STATE/calls"'
    fi
done

run_hw case 0 none "" test
installed_before=$(cat "$STATE/installed")
calls_before=$(grep -c '^apt-get' "$STATE/calls")
out=$(cd "$work/case/checkout" && env -i PATH="$work/case/bin" HOME="$work/case/home" STATE="$STATE" \
    STUB_UID=0 STUB_UID_NOW=0 bash ./hw test 2>&1)
check "a second ./hw test installs nothing" '[ "$(grep -c "^apt-get" "$STATE/calls")" = "$calls_before" ]'

# Refusals: each ends with one line that says what to do, and nothing is installed.
run_hw case 1000 none "" test
check "a user without sudo: a clear error, exit non-zero, nothing installed" \
    '[ "$code" != 0 ] && last_line | grep -q "^hw: installing packages needs root, and sudo is not installed" && ! grep -q "^apt-get" "$STATE/calls"'
run_hw case 1000 refuses "" test
check "a user whom sudo refuses: a clear error, exit non-zero" \
    '[ "$code" != 0 ] && last_line | grep -q "^hw: installing packages needs root: sudo refused" && ! grep -q "^apt-get" "$STATE/calls"'

# A step that fails is never swallowed: exit non-zero, its own output, and a last line
# that names the step.
# failure | ./hw command | what the last line names
failures=(
    "apt-update-fails|test|apt-get update failed"
    "apt-install-fails|run|installing gcc .* failed"
    "configure-fails|test|configuring with cmake failed"
    "build-fails|run|building failed"
    "ctest-fails|test|some tests failed"
)
for row in "${failures[@]}"; do
    IFS='|' read -r step command names <<<"$row"
    FAIL_STEP=$step run_hw case 0 none "" "$command"
    check "$step: ./hw $command exits non-zero and names the step" \
        '[ "$code" != 0 ] && last_line | grep -q "^hw: $names"' || echo "$out"
done
FAIL_STEP=configure-fails run_hw case 0 none "" test
check "a failed step shows what the tool said" 'grep -q "CMake Error: Qt6 not found" <<<"$out"'
check "a failed step stops hw: no test runs after a failed configure" '! grep -q "^ctest" "$STATE/calls"'

# What each command builds.
run_hw case 0 none "" run
check "./hw run without a display builds the program alone, installs it and says how to start it" \
    '[ "$code" = 0 ] && grep -q "^cmake --build .* --target hourwell$" "$STATE/calls" && [ -x "$work/case/home/.local/lib/hourwell/hourwell" ] && last_line | grep -q "start it with: .*/bin/hourwell"'
check "./hw run installs no test tool" '! asked_to_install xdotool && ! asked_to_install syncthing'
run_hw case 0 none "" bench
check "./hw bench builds the program and the benchmarks, no test, then runs them" \
    '[ "$code" = 0 ] && grep -q "^cmake --build .* --target benchmarks$" "$STATE/calls" && grep -q "^run-benchmarks" "$STATE/calls" && ! asked_to_install syncthing'

echo "hw steps: $passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
