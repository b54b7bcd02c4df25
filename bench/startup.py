#!/usr/bin/python3
"""Start-up time until the main window is mapped and until its first paint: Hourwell
with a 100,000-entry and a 1,000,000-entry log of each kind beside it, and a minimal Qt
window, with and without one label, measured the same way in the same run, taking turns;
the instructions each runs until its first paint, counted by valgrind; then Hourwell
with 10,000 records that killed copies left beside the log, until its window is mapped
and until all are stored; with 10 conflict copies a sync tool left,
until all are merged; and a log of 5,000,000 sections, with its peak memory. The
machine's load is printed at the start and the end. Runs under the X server that DISPLAY
names.

usage: startup.py HOURWELL MINIMAL_WINDOW MAKELOG [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display
from Xlib.ext import damage

KINDS = ["UTF-8", "Windows-1252", "UTF-16LE"]


def spawn_watched(command, cwd, connection):
    """The program started with the root window's maps watched, and the moment it began."""
    root = connection.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    connection.sync()
    while connection.pending_events():
        connection.next_event()
    started = time.perf_counter()
    return subprocess.Popen(command, cwd=cwd, stderr=subprocess.DEVNULL), started


def wait_for_map(connection):
    while connection.next_event().type != X.MapNotify:
        pass


def window_size(command, cwd, connection):
    """The size of the program's window as it is mapped: WxH."""
    program, _ = spawn_watched(command, cwd, connection)
    try:
        while True:
            event = connection.next_event()
            if event.type == X.MapNotify:
                geometry = event.window.get_geometry()
                return f"{geometry.width}x{geometry.height}"
    finally:
        program.kill()
        program.wait()


def time_to_map(command, cwd, connection):
    """Seconds from spawning the program until a top-level window of it is mapped."""
    program, started = spawn_watched(command, cwd, connection)
    try:
        wait_for_map(connection)
        return time.perf_counter() - started
    finally:
        program.kill()
        program.wait()


def time_to_paint(command, cwd, connection):
    """Seconds from spawning the program until its window is mapped, and until its first
    paint: the first damage to the screen after the map (nothing else draws there)."""
    root = connection.screen().root
    connection.damage_query_version()  # the extension answers nothing before this
    tracker = root.damage_create(damage.DamageReportRawRectangles)
    connection.sync()
    program, started = spawn_watched(command, cwd, connection)
    try:
        wait_for_map(connection)
        mapped = time.perf_counter() - started
        while connection.next_event().type != connection.extension_event.DamageNotify:
            pass
        return mapped, time.perf_counter() - started
    finally:
        program.kill()
        program.wait()
        connection.damage_destroy(tracker)
        connection.sync()


def leave_records(folder, count):
    """Records of copies killed while timing, as they leave them."""
    seen = "2026-12-14T09:00:00.000Z"
    for slot in range(count):
        name = "Projects.log.open-%08x%08x" % (os.geteuid(), slot)
        with open(os.path.join(folder, name), "w") as record:
            record.write("Hourwell unstored entries 2\ncopy=%016x\nversion=1\nproject=Left\n"
                         "open=12/14/26 08:%02d:%02d.%d\t%s\nseen=%s\n"
                         % (slot, slot // 60 % 60, slot % 60, slot, seen, seen))
        os.chmod(os.path.join(folder, name), 0o600)


def records_left(folder):
    return sum(1 for name in os.listdir(folder) if name.startswith("Projects.log.open-"))


def time_to_map_and_recover(command, cwd, connection):
    """Seconds until the window is mapped, and until no record is left."""
    program, started = spawn_watched(command, cwd, connection)
    try:
        wait_for_map(connection)
        mapped = time.perf_counter() - started
        while records_left(cwd) > 0 and time.perf_counter() - started < 120:
            time.sleep(0.01)
        return mapped, time.perf_counter() - started
    finally:
        program.kill()
        program.wait()


def left_records(hourwell, makelog, work, connection, runs):
    folder = os.path.join(work, "records")
    os.mkdir(folder)
    shutil.copy(hourwell, os.path.join(folder, "hourwell"))
    results = {0: [], 10000: []}
    for _ in range(runs):
        for count in results:
            subprocess.run([makelog, os.path.join(folder, "Projects.log"), "100000", "20", "UTF-8"],
                           check=True)
            leave_records(folder, count)
            results[count].append(time_to_map_and_recover([os.path.join(folder, "hourwell")],
                                                          folder, connection))
    print(f"\nWith records left beside a 100,000-entry log (median of {runs} runs)\n")
    print("| records left | window mapped ms | all stored ms |")
    print("|---:|---:|---:|")
    for count, values in results.items():
        mapped = statistics.median(v[0] for v in values) * 1000
        stored = statistics.median(v[1] for v in values) * 1000
        print(f"| {count:,} | {mapped:.1f} | {stored:.1f} |")


def copies_left(folder):
    return sum(1 for name in os.listdir(folder) if ".sync-conflict-" in name)


def time_to_map_and_merge(command, cwd, connection):
    """Seconds until the window is mapped, until the log is replaced by its merged version,
    and until no conflict copy is left."""
    inode = os.stat(os.path.join(cwd, "Projects.log")).st_ino
    program, started = spawn_watched(command, cwd, connection)
    try:
        wait_for_map(connection)
        mapped = time.perf_counter() - started
        merged = None
        while time.perf_counter() - started < 120:
            if merged is None and os.stat(os.path.join(cwd, "Projects.log")).st_ino != inode:
                merged = time.perf_counter() - started
            if copies_left(cwd) == 0:
                break
            time.sleep(0.002)
        gone = time.perf_counter() - started
        return mapped, merged or gone, gone
    finally:
        program.kill()
        program.wait()


def conflict_copies(hourwell, makelog, work, connection, runs):
    """10 conflict copies a sync tool left of a 100,000-entry log, each with an entry of
    its own, against none."""
    folder = os.path.join(work, "copies")
    os.mkdir(folder)
    shutil.copy(hourwell, os.path.join(folder, "hourwell"))
    log = os.path.join(folder, "Projects.log")
    results = {0: [], 10: []}
    for _ in range(runs):
        for count in results:
            subprocess.run([makelog, log, "100000", "20", "UTF-8"], check=True)
            with open(log, "rb") as f:
                bytes_ = f.read()
            for n in range(count):
                name = "Projects.sync-conflict-20261214-1855%02d-QHGOJSP.log" % n
                with open(os.path.join(folder, name), "wb") as copy:
                    copy.write(bytes_ + b"[Laptop %d]\n12/14/26 09:00:00 - 12/14/26 10:00:00="
                               b"from the laptop\n" % n)
            subprocess.run(["sync"], check=True)
            results[count].append(time_to_map_and_merge([os.path.join(folder, "hourwell")],
                                                        folder, connection))
    base = statistics.median(v[0] for v in results[0]) * 1000
    print(f"\nWith conflict copies beside a 100,000-entry log (median of {runs} runs; against "
          f"the window without copies)\n")
    print("| conflict copies | window mapped ms | merged into the log ms | copies removed ms |")
    print("|---:|---:|---:|---:|")
    for count, values in results.items():
        mapped, merged, gone = (statistics.median(v[i] for v in values) * 1000 for i in range(3))
        if count == 0:
            print(f"| {count} | {mapped:.1f} (1.00x) | | |")
        else:
            print(f"| {count} | {mapped:.1f} ({mapped / base:.2f}x) | {merged:.1f} "
                  f"({merged / base:.2f}x) | {gone:.1f} ({gone / base:.2f}x) |")


FLOORS = ("minimal", "label", "widgets")


def first_paint(times, runs):
    """The first paint after the map, against the window with a label and against the
    window with the same widgets."""
    label = statistics.median(t[1] for t in times["label"]) * 1000
    widgets = statistics.median(t[1] for t in times["widgets"]) * 1000
    print(f"\nFirst paint after the map (median of {runs} runs)\n")
    print("| program | mapped ms | first paint ms | against the window with a label "
          "| against the window with the same widgets | target |")
    print("|---|---:|---:|---:|---:|---|")
    for name, values in times.items():
        mapped = statistics.median(v[0] for v in values) * 1000
        painted = statistics.median(v[1] for v in values) * 1000
        target = "<= 1.05x the same widgets" if name not in FLOORS else ""
        print(f"| {name} | {mapped:.1f} | {painted:.1f} | {painted / label:.2f}x "
              f"| {painted / widgets:.2f}x | {target} |")


def peak_memory(command, cwd, connection, seconds):
    """The peak resident memory of the program, in MB, once it has run that long with its
    window mapped."""
    program, _ = spawn_watched(command, cwd, connection)
    try:
        wait_for_map(connection)
        time.sleep(seconds)
        with open(f"/proc/{program.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0.0
    finally:
        program.kill()
        program.wait()


def many_sections(hourwell, minimal, makelog, work, connection, runs):
    """A script's log of 5,000,000 sections: the window comes before the names are listed;
    its peak memory once they are, against the window with a label."""
    folder = os.path.join(work, "sections")
    os.mkdir(folder)
    shutil.copy(hourwell, os.path.join(folder, "hourwell"))
    subprocess.run([makelog, os.path.join(folder, "Projects.log"), "--shape", "5M sections"],
                   check=True, stdout=subprocess.DEVNULL)
    times = {"label": [], "5M sections": []}
    for _ in range(runs):
        times["label"].append(time_to_paint([minimal, "--label"], work, connection))
        times["5M sections"].append(
            time_to_paint([os.path.join(folder, "hourwell")], folder, connection))
    label = statistics.median(t[1] for t in times["label"]) * 1000
    mapped = statistics.median(t[0] for t in times["5M sections"]) * 1000
    painted = statistics.median(t[1] for t in times["5M sections"]) * 1000
    label_memory = peak_memory([minimal, "--label"], work, connection, 1)
    memory = peak_memory([os.path.join(folder, "hourwell")], folder, connection, 10)
    print(f"\nA log of 5,000,000 sections (74 MB), median of {runs} runs: window mapped in "
          f"{mapped:.1f} ms, first paint {painted:.1f} ms ({painted / label:.2f}x the window "
          f"with a label; target: within 500 ms); peak memory 10 s after the start, the names "
          f"listed: {memory:.0f} MB, {memory / label_memory:.1f}x the window with a label "
          f"({label_memory:.0f} MB; target: 4x)")


def instructions_to_paint(command, cwd, shim):
    """Instructions the program runs until its first paint, counted by valgrind from
    outside: the shim ends the program there. A count does not vary with the machine's
    load as a time does. The largest count is the program's; a child forked on the way
    (the desktop bus's launcher) is counted apart."""
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
                         + command, cwd=cwd, env=dict(os.environ, LD_PRELOAD=shim),
                         capture_output=True, text=True, timeout=300)
    counts = [int(line.split(":")[-1].replace(",", ""))
              for line in out.stderr.splitlines() if "Collected :" in line]
    return max(counts) if counts else 0


def instruction_counts(commands, shim):
    if not shutil.which("valgrind") or not os.path.exists(shim):
        print("\n(no valgrind: instructions until the first paint not counted)")
        return
    counts = {name: instructions_to_paint(command, cwd, shim)
              for name, (command, cwd) in commands.items()}
    widgets = counts["widgets"]
    print("\nInstructions until the first paint (valgrind; one run each)\n")
    print("| program | million instructions | against the window with the same widgets |")
    print("|---|---:|---:|")
    for name, count in counts.items():
        print(f"| {name} | {count / 1e6:.2f} | {count / widgets:.3f}x |")


def load():
    one, five, _ = os.getloadavg()
    return f"{one:.2f} (1 min), {five:.2f} (5 min) on {os.cpu_count()} processors"


def main():
    hourwell, minimal, makelog = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    work = tempfile.mkdtemp()
    try:
        print(f"Machine load at the start: {load()}\n")
        connection = display.Display()
        commands = {"minimal": ([minimal], work), "label": ([minimal, "--label"], work),
                    "widgets": None}
        for entries in (100000, 1000000):
            for kind in KINDS:
                name = f"{entries:,} entries, {kind}"
                folder = os.path.join(work, f"{entries}-{kind}")
                os.mkdir(folder)
                shutil.copy(hourwell, os.path.join(folder, "hourwell"))
                subprocess.run([makelog, os.path.join(folder, "Projects.log"), str(entries), "20",
                                kind], check=True)
                commands[name] = ([os.path.join(folder, "hourwell")], folder)
        # The logs just written reach the disk before any start is timed, not during.
        subprocess.run(["sync"], check=True)
        # The floor with Hourwell's widgets takes the size Hourwell's window takes (its
        # layout grown with the desktop's font): both paint as many pixels.
        size = window_size(*commands["100,000 entries, UTF-8"], connection)
        commands["widgets"] = ([minimal, "--widgets", "--size", size], work)
        # Each start gives the map and the first paint; taking turns, each round starting
        # one further on, so that all meet the machine in the same state and none always
        # follows the same one.
        times = {name: [] for name in commands}
        names = list(commands)
        for run in range(runs):
            for name in names[run % len(names):] + names[:run % len(names)]:
                times[name].append(time_to_paint(*commands[name], connection))
        ms = {name: statistics.median(v[0] for v in values) * 1000
              for name, values in times.items()}
        empty, label = ms["minimal"], ms["label"]
        print(f"Start-up until the main window is mapped (median of {runs} runs)\n")
        print("| program | ms | against the window with a label | against the empty window | target |")
        print("|---|---:|---:|---:|---|")
        print(f"| minimal Qt window | {empty:.1f} | {empty / label:.2f}x | 1.00x | |")
        print(f"| minimal Qt window with one label | {label:.1f} | 1.00x | {label / empty:.2f}x | |")
        widgets = ms["widgets"]
        print(f"| minimal Qt window with Hourwell's widgets, {size} | {widgets:.1f} | {widgets / label:.2f}x "
              f"| {widgets / empty:.2f}x | |")
        for name in commands:
            if name not in FLOORS:
                print(f"| Hourwell, {name} | {ms[name]:.1f} | {ms[name] / label:.2f}x "
                      f"| {ms[name] / empty:.2f}x | <= 1.15x the label window |")
        first_paint(times, runs)
        instruction_counts(commands, os.path.join(os.path.dirname(minimal), "libpaint_exit.so"))
        left_records(hourwell, makelog, work, connection, 5)
        conflict_copies(hourwell, makelog, work, connection, 5)
        many_sections(hourwell, minimal, makelog, work, connection, 3)
        print(f"\nMachine load at the end: {load()}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
