#!/usr/bin/python3
"""Reads the built program as a screen reader does, through the accessibility bus
(AT-SPI), while the keyboard works it: one Start and Stop on a project, then the box's
name and text, the button's name and state, and the new row's three cells; then a Stop
whose write waits for another copy's lock, during which the window answers and is busy;
then a start that recovers an entry a killed copy left: its notice is heard once, and the
row is selected when its project's name is typed letter by letter.

usage: screen_reader.py PROGRAM   (under X and a D-Bus session of its own)
"""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import Atspi, GLib

checks = []


def check(what, actual, expected):
    ok = actual == expected
    checks.append(ok)
    print(f"{'PASS' if ok else 'FAIL'}: {what}: {actual!r}" + ("" if ok else f", expected {expected!r}"))


def wait_for(find, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    return None


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(root, role, name=None):
    for node in descendants(root):
        if node.getRole() == role and (name is None or node.name == name):
            return node
    return None


def application(pid):
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()  # an application that came later is not in it
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


def key(*keys):
    subprocess.run(["xdotool", "key", *keys], check=True)
    time.sleep(0.3)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)
    time.sleep(0.3)


def focus_window(pid, title):
    window = subprocess.run(["xdotool", "search", "--all", "--sync", "--onlyvisible", "--pid",
                             str(pid), "--name", f"^{title}$"],
                            capture_output=True, text=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    time.sleep(0.3)
    return window


def answer_prompt(pid, text):
    """Types the text into the log-message prompt and closes it with Enter."""
    focus_window(pid, "Enter log message")
    type_text(text)
    key("Return")


def recovery_notice_is_heard_once(binary):
    """A screen reader reads out a notification when it comes into view: the notice of an
    entry recovered at the start, while the focus stays in the project box."""
    work = tempfile.mkdtemp()
    program = None
    heard = []

    def on_showing(event):
        try:
            if event.detail1 and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                heard.append(event.source.name)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    try:
        shutil.copy(binary, os.path.join(work, "hourwell"))
        with open(os.path.join(work, "Projects.log"), "w") as log:
            log.write("[Alpha]\n03/03/12 09:15:02 - 03/03/12 11:40:57=Review of chapter 2\n")
        # What a copy killed while it timed leaves beside the log.
        record = os.path.join(work, "Projects.log.open-%08x00000000" % os.geteuid())
        with open(record, "w") as left:
            left.write("Hourwell unstored entries 2\ncopy=00000000000000aa\nversion=1\n"
                       "project=Alpha\nopen=12/14/26 08:00:00\t2026-12-14T08:00:00.000Z\n"
                       "seen=2026-12-14T08:30:00.000Z\n")
        os.chmod(record, 0o600)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_TIME="C")
        program = subprocess.Popen(["./hourwell"], cwd=work, env=env, stderr=subprocess.DEVNULL)
        context = GLib.MainContext.default()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not heard:
            while context.iteration(False):
                pass
            time.sleep(0.05)
        # A while longer: no second reading of the same notice.
        quiet = time.monotonic() + 2
        while time.monotonic() < quiet:
            while context.iteration(False):
                pass
            time.sleep(0.05)
        recovered = [h for h in heard if h.startswith("Recovered an entry")]
        check("the recovery notice is heard", len(recovered) > 0, True)
        check("heard once", len(recovered), 1)
        check("it says what was stored", bool(recovered) and
              "Application Terminated" in recovered[0] and "last seen" in recovered[0], True)

        # The name typed letter by letter, as people do: the recovered row is selected.
        focus_window(program.pid, "Hourwell")
        type_text("Alpha")
        app = application(program.pid)
        frame = app and find(app, pyatspi.ROLE_FRAME, "Hourwell")

        def selected():
            frame.clear_cache()
            table = find(frame, pyatspi.ROLE_TABLE, "Entries")
            cells = table and table.queryTable()
            if not cells or cells.nRows != 2:
                return None
            rows = [r for r in range(cells.nRows) if cells.isRowSelected(r)]
            return [cells.getAccessibleAt(r, 0).name for r in rows]

        check("the recovered row is selected once its name is typed",
              frame is not None and wait_for(selected, 10), ["Application Terminated"])
    finally:
        pyatspi.Registry.deregisterEventListener(on_showing, "object:state-changed:showing")
        if program:
            program.kill()
            program.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    work = tempfile.mkdtemp()
    program = None
    try:
        shutil.copy(sys.argv[1], os.path.join(work, "hourwell"))
        with open(os.path.join(work, "Projects.log"), "w") as log:
            log.write("[Alpha]\n03/03/12 09:15:02 - 03/03/12 11:40:57=Review of chapter 2\n")
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_TIME="C")
        # The registry is up before the program looks for it.
        wait_for(lambda: Atspi.get_desktop(0))
        program = subprocess.Popen(["./hourwell"], cwd=work, env=env, stderr=subprocess.DEVNULL)
        app = wait_for(lambda: application(program.pid), seconds=60)
        frame = app and wait_for(lambda: find(app, pyatspi.ROLE_FRAME, "Hourwell"))
        check("main window is a frame named by its title", frame is not None, True)
        if frame is None:
            return 1
        focus_window(program.pid, "Hourwell")

        # Before a project is chosen the list is empty, and still says what its columns
        # hold.
        empty = find(frame, pyatspi.ROLE_TABLE, "Entries")
        empty_cells = empty and empty.queryTable()
        check("an empty list's rows", empty_cells and empty_cells.nRows, 0)
        check("an empty list's column headers", empty_cells and
              [empty_cells.getColumnHeader(c) and empty_cells.getColumnHeader(c).name
               for c in range(empty_cells.nColumns)], ["Text", "Start", "Stop"])

        type_text("Alpha")
        box = find(frame, pyatspi.ROLE_COMBO_BOX)
        editable = box and (find(box, pyatspi.ROLE_TEXT) or box)
        typed = wait_for(lambda: editable if editable and text_of(editable) == "Alpha" else None)
        check("project box's name while a name is typed", box and box.name, "Project:")
        check("project box's text", typed and text_of(typed), "Alpha")

        key("alt+s")
        button = wait_for(lambda: (lambda b: b if b and b.name == "Stop" else None)(
            find(frame, pyatspi.ROLE_PUSH_BUTTON)))
        check("button's name while timing", button and button.name, "Stop")
        time.sleep(1)
        key("alt+s")
        dialog = wait_for(lambda: find(app, pyatspi.ROLE_DIALOG, "Enter log message"))
        edit = dialog and find(dialog, pyatspi.ROLE_TEXT)
        check("dialog's edit box is named by its prompt", edit and edit.name, "Enter log message")
        check("the prompt is modal", dialog is not None and
              dialog.getState().contains(pyatspi.STATE_MODAL), True)
        answer_prompt(program.pid, "Read aloud")

        button = wait_for(lambda: (lambda b: b if b and b.name == "Start" else None)(
            find(frame, pyatspi.ROLE_PUSH_BUTTON)))
        check("button's name after the stop", button and button.name, "Start")
        check("button is enabled", button is not None and
              button.getState().contains(pyatspi.STATE_ENABLED), True)
        table = find(frame, pyatspi.ROLE_TABLE, "Entries")
        check("the list is a table named Entries", table is not None, True)
        if table is None:
            return 1
        cells = table.queryTable()
        check("rows in the list", cells.nRows, 2)
        row = cells.nRows - 1
        texts = [cells.getAccessibleAt(row, column).name for column in range(3)]
        check("new row's text", texts[0], "Read aloud")
        check("new row's start and stop are times", all(len(t) >= 17 for t in texts[1:]), True)
        headers = [cells.getRowHeader(r) for r in range(cells.nRows)]
        check("no empty row headers", [h for h in headers if h is not None and not h.name], [])

        # Another copy holds the log's lock while this one stores its next entry: the
        # window answers meanwhile and says it is busy.
        held = os.open(work, os.O_RDONLY)
        fcntl.flock(held, fcntl.LOCK_EX)
        focus_window(program.pid, "Hourwell")
        key("alt+s")
        wait_for(lambda: (lambda b: b if b and b.name == "Stop" else None)(
            find(frame, pyatspi.ROLE_PUSH_BUTTON)))
        key("alt+s")
        answer_prompt(program.pid, "Waited")

        def busy():
            frame.clear_cache()
            return True if frame.getState().contains(pyatspi.STATE_BUSY) else None

        check("busy while the write waits for another copy's lock", wait_for(busy, 10), True)
        asked = time.monotonic()
        frame.clear_cache()
        table = find(frame, pyatspi.ROLE_TABLE, "Entries")
        rows = table and table.queryTable().nRows
        print(f"answered in {time.monotonic() - asked:.2f} s")
        check("answers a screen reader within 2 s meanwhile",
              rows == 3 and time.monotonic() - asked < 2, True)
        os.close(held)
        check("no longer busy once it is written",
              wait_for(lambda: None if busy() else True, 20), True)
        check("rows once it is written", wait_for(lambda: (lambda t: 3 if t and t.queryTable().nRows == 3 else None)(
            find(frame, pyatspi.ROLE_TABLE, "Entries")), 10), 3)
    finally:
        if program:
            program.kill()
            program.wait()
        shutil.rmtree(work, ignore_errors=True)
    recovery_notice_is_heard_once(sys.argv[1])
    print(f"screen reader: {checks.count(True)} passed, {checks.count(False)} failed")
    return 0 if checks and all(checks) else 1


if __name__ == "__main__":
    sys.exit(main())
