#!/usr/bin/python3
# Clicks a button of a window drawn without a toolkit that tells its buttons' names (the
# session manager's Athena windows): the buttons are child windows, found by where they
# stand. usage: press_button.py TITLE ROW COLUMN [ITEM]
#   ROW and COLUMN count from 0 among the rows and columns of buttons; -1 is the last.
#   With ITEM, the button opens a menu: the button is held and released on the menu's
#   item ITEM, counted from 1.
import subprocess
import sys
import time

from Xlib import X, display


def find(window, title):
    name = window.get_wm_name()
    if name == title and window.get_attributes().map_state == X.IsViewable:
        return window
    for child in window.query_tree().children:
        found = find(child, title)
        if found:
            return found
    return None


def leaves(window, x=0, y=0):
    """The innermost windows below window, with their places in it."""
    children = window.query_tree().children
    if not children:
        geometry = window.get_geometry()
        return [(y, x, geometry.width, geometry.height, window)]
    found = []
    for child in children:
        geometry = child.get_geometry()
        if child.get_attributes().map_state == X.IsViewable:
            found += leaves(child, x + geometry.x, y + geometry.y)
    return found


def main():
    title, row, column = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    screen = display.Display()
    for _ in range(100):
        window = find(screen.screen().root, title)
        if window:
            break
        time.sleep(0.1)
    else:
        sys.exit(f"press_button: no window {title!r}")
    # Buttons are the leaves of a fair size; text fields and labels are alike, so the
    # caller names a button by its row and column.
    buttons = [leaf for leaf in leaves(window) if leaf[2] >= 20 and leaf[3] >= 15]
    rows = sorted({leaf[0] for leaf in buttons})
    in_row = sorted((leaf for leaf in buttons if leaf[0] == rows[row]), key=lambda leaf: leaf[1])
    _, _, width, height, target = in_row[column]
    if len(sys.argv) < 5:
        subprocess.run(["xdotool", "mousemove", "--window", str(target.id), str(width // 2),
                        str(height // 2), "sleep", "0.2", "click", "1"], check=True)
        return
    # A menu opens below its button, one item per line of the button's height.
    below = height + (int(sys.argv[4]) - 1) * height + height // 2
    subprocess.run(["xdotool", "mousemove", "--window", str(target.id), str(width // 2),
                    str(height // 2), "sleep", "0.2", "mousedown", "1", "sleep", "0.5",
                    "mousemove", "--window", str(target.id), str(width // 2), str(below),
                    "sleep", "0.3", "mouseup", "1"], check=True)


main()
