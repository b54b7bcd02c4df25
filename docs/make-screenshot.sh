#!/usr/bin/env bash
# Makes docs/screenshot.png: the built program with a few entries, under its own Xvfb;
# with a point size, docs/screenshot-Npt.png in a desktop font of that size (a GTK
# desktop's, through Qt's GTK platform theme: apt-get install qt6-gtk-platformtheme).
# usage: docs/make-screenshot.sh [BUILD_DIR [POINTS]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
points=${2:-}
if [ -z "${DISPLAY:-}" ]; then
    exec "$here/../tests/support/with-xvfb.sh" bash "$0" "$build" $points
fi
for tool in xdotool import; do
    command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install xdotool imagemagick)"; exit 1; }
done
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

cp "$build/hourwell" "$work/hourwell"
cat > "$work/Projects.log" <<'LOG'
[Website relaunch]
12/01/26 09:02:11 - 12/01/26 11:47:30=Wireframes for the start page
12/01/26 13:15:00 - 12/01/26 16:05:42=Review with the client: navigation, footer, the contact form and the texts of the landing pages
12/02/26 08:55:09 - 12/02/26 12:30:17=Navigation and footer
12/02/26 14:00:03 - 12/02/26 14:20:41=Application Terminated
[Jahresbericht Müller GmbH]
12/03/26 10:00:00 - 12/03/26 12:00:00=Tabellen für Kapitel 3
LOG

export LC_TIME=C
output=$here/screenshot.png
if [ -n "$points" ]; then
    mkdir -p "$work/config/gtk-3.0"
    printf '[Settings]\ngtk-font-name=DejaVu Sans %s\n' "$points" >"$work/config/gtk-3.0/settings.ini"
    export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORMTHEME=gtk3
    output=$here/screenshot-${points}pt.png
fi
(cd "$work" && exec ./hourwell 2>/dev/null) &
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Hourwell$' | head -1)
xdotool windowfocus --sync "$window"
xdotool type --delay 30 "Website relaunch"
sleep 0.5
import -window "$window" "$output"
echo "wrote $output"
