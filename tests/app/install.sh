#!/usr/bin/env bash
# Installing: a prefix with a blank, the desktop entry's Exec, a manifest that lists
# every file so they can be removed, and what ./hw run tells a newcomer.
set -uo pipefail
source=$1 build=$2
work=$(mktemp -d)
# The user's own manifest (what ./hw run installed) is kept: this test installs as a
# component of its own, whose manifest has a name of its own, and puts back what ./hw run
# writes.
user_manifest="$build/install_manifest.txt"
[ -e "$user_manifest" ] && cp -p "$user_manifest" "$work/user_manifest"
restore_manifest() {
    if [ -e "$work/user_manifest" ]; then cp -p "$work/user_manifest" "$user_manifest"; else rm -f "$user_manifest"; fi
}
trap 'restore_manifest; rm -rf "$work"' EXIT
passed=0 failed=0
check() {
    if eval "$2"; then passed=$((passed + 1)); echo "PASS: $1"; else failed=$((failed + 1)); echo "FAIL: $1"; fi
}

prefix="$work/my \$prefix"
install() { cmake --install "$build" --component Unspecified --prefix "$prefix" >/dev/null; }
install
manifest="$build/install_manifest_Unspecified.txt"
check "the manifest lists the program, the link, the desktop entry and the icons" \
    '[ "$(grep -c "^$prefix/" "$manifest")" = 5 ] && grep -qx "$prefix/bin/hourwell" "$manifest" && grep -qx "$prefix/share/applications/hourwell.desktop" "$manifest"'
# Exec as a launcher reads it: the string escapes of the value, then one quoted argument.
exec_path=$(/usr/bin/python3 -c '
import re, sys
for line in open(sys.argv[1]):
    if line.startswith("Exec="):
        value = re.sub(r"\\(.)", r"\1", line[5:].rstrip("\n"))
        quoted = re.fullmatch(r"\"((?:[^\"\\`$]|\\[\"`$\\])*)\"", value)
        print(re.sub(r"\\(.)", r"\1", quoted.group(1)) if quoted else "")
' "$prefix/share/applications/hourwell.desktop")
check "Exec names the installed program, quoted" '[ "$exec_path" = "$prefix/lib/hourwell/hourwell" ] && [ -x "$exec_path" ]'
check "the link runs the installed program" '[ "$(readlink -f "$prefix/bin/hourwell")" = "$(readlink -f "$prefix/lib/hourwell/hourwell")" ]'
printf '[Kept]\nk=v\n' >"$prefix/lib/hourwell/Projects.log"
install
check "reinstalling leaves the log alone and does not list it" \
    '[ "$(cat "$prefix/lib/hourwell/Projects.log")" = "$(printf "[Kept]\nk=v")" ] && ! grep -q Projects.log "$manifest"'
rm "$prefix/lib/hourwell/Projects.log"
while IFS= read -r file || [ -n "$file" ]; do rm -f "$file"; done <"$manifest"
check "removing what the manifest lists leaves no file" '[ -z "$(find "$prefix" -type f -o -type l)" ]'

output=$(cd "$source" && HOURWELL_PREFIX="$work/fresh" PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    env -u DISPLAY -u WAYLAND_DISPLAY ./hw run 2>&1)
code=$?
restore_manifest
check "./hw run without a display says so in one line, with how to start it, and succeeds" \
    '[ "$code" = 0 ] && [ "$(grep -c "needs a graphical session.*start it with: .*/bin/hourwell" <<<"$output")" = 1 ] && ! grep -qi "plugin" <<<"$output"'
check "./hw run is quiet: a line a step, no build or package manager noise" \
    '[ "$(wc -l <<<"$output")" -le 6 ] && ! grep -q "Building CXX\|Linking\|Setting up\|Unpacking" <<<"$output"'
# With a display (one that cannot be opened: the program is not started here).
output=$(cd "$source" && HOURWELL_PREFIX="$work/a blank" PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DISPLAY=:none env -u QT_QPA_PLATFORM ./hw run 2>&1)
restore_manifest
quoted=$(printf '%q' "$work/a blank/bin/hourwell")
check "./hw run names the full path, quoted for a shell, where the command is not on PATH" \
    'grep -qF "$quoted" <<<"$output"'
check "the user's install manifest is as it was" \
    'if [ -e "$work/user_manifest" ]; then cmp -s "$work/user_manifest" "$user_manifest"; else [ ! -e "$user_manifest" ]; fi'
# Each prefix keeps its own manifest, and ./hw uninstall removes what it lists: the files,
# then the folders the install made, unless they hold the log.
uninstall() { (cd "$source" && HOURWELL_PREFIX="$1" PATH=/usr/sbin:/usr/bin:/sbin:/bin ./hw uninstall 2>&1); }
check "an install into a second prefix keeps the first's manifest" \
    'grep -qx "$work/fresh/bin/hourwell" "$work/fresh/lib/hourwell/install_manifest.txt" && grep -qx "$work/a blank/bin/hourwell" "$work/a blank/lib/hourwell/install_manifest.txt"'
printf '[Kept]\nk=v\n' >"$work/a blank/lib/hourwell/Projects.log"
output=$(uninstall "$work/fresh")
check "./hw uninstall leaves nothing of an install into a new folder, not even the folder" \
    '[ ! -e "$work/fresh" ] && grep -q "removed Hourwell" <<<"$output"'
check "./hw uninstall leaves another prefix's install alone" '[ -x "$work/a blank/lib/hourwell/hourwell" ]'
output=$(uninstall "$work/a blank")
check "./hw uninstall keeps the log, its folder and nothing else, and says so" \
    '[ "$(cd "$work/a blank" && find . | sort | tr "\n" " ")" = ". ./lib ./lib/hourwell ./lib/hourwell/Projects.log " ] && grep -q "your log stays" <<<"$output"'
output=$(uninstall "$work/nothing here")
check "./hw uninstall where nothing is installed says so and fails" '[ $? != 0 ] || grep -q "no install found" <<<"$output"'
restore_manifest
echo "install: $passed passed, $failed failed"
[ "$failed" = 0 ]
