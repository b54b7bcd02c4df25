#!/usr/bin/python3
"""Start-up time until the main window is mapped: Hourwell with a 100,000-entry log of
each kind beside it, and a minimal Qt window, with and without one label, measured the
same way in the same run. Runs under the X server that DISPLAY names.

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

KINDS = ["UTF-8", "Windows-1252", "UTF-16LE"]


def time_to_map(command, cwd, connection):
    """Seconds from spawning the program until a top-level window of it is mapped."""
    root = connection.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    connection.sync()
    while connection.pending_events():
        connection.next_event()
    started = time.perf_counter()
    program = subprocess.Popen(command, cwd=cwd, stderr=subprocess.DEVNULL)
    try:
        while True:
            event = connection.next_event()
            if event.type == X.MapNotify:
                return time.perf_counter() - started
    finally:
        program.kill()
        program.wait()


def main():
    hourwell, minimal, makelog = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 15
    work = tempfile.mkdtemp()
    try:
        commands = {"minimal": ([minimal], work), "label": ([minimal, "--label"], work)}
        for kind in KINDS:
            folder = os.path.join(work, kind)
            os.mkdir(folder)
            shutil.copy(hourwell, os.path.join(folder, "hourwell"))
            subprocess.run([makelog, os.path.join(folder, "Projects.log"), "100000", "20", kind],
                           check=True)
            commands[kind] = ([os.path.join(folder, "hourwell")], folder)
        connection = display.Display()
        times = {name: [] for name in commands}
        for _ in range(runs):  # taking turns, so all meet the machine in the same state
            for name, (command, cwd) in commands.items():
                times[name].append(time_to_map(command, cwd, connection))
        ms = {name: statistics.median(values) * 1000 for name, values in times.items()}
        empty, label = ms["minimal"], ms["label"]
        print(f"Start-up until the main window is mapped (median of {runs} runs)\n")
        print("| program | ms | against the window with a label | against the empty window | target |")
        print("|---|---:|---:|---:|---|")
        print(f"| minimal Qt window | {empty:.1f} | {empty / label:.2f}x | 1.00x | |")
        print(f"| minimal Qt window with one label | {label:.1f} | 1.00x | {label / empty:.2f}x | |")
        for kind in KINDS:
            print(f"| Hourwell, 100,000 entries, {kind} | {ms[kind]:.1f} | {ms[kind] / label:.2f}x "
                  f"| {ms[kind] / empty:.2f}x | <= 1.15x the label window |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
