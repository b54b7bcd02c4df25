#!/usr/bin/python3
"""Start-up time until the main window is mapped, under Xvfb: Hourwell with a large log
beside it, and a minimal Qt window program measured the same way in the same run.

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


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
        pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = os.read(read_end, 16).decode().strip()
    os.close(read_end)
    return server, ":" + number


def time_to_map(command, env, connection):
    """Seconds from spawning the program until a top-level window of it is mapped."""
    root = connection.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    connection.sync()
    while connection.pending_events():
        connection.next_event()
    started = time.perf_counter()
    program = subprocess.Popen(command, env=env, stderr=subprocess.DEVNULL)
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
    server, name = start_xvfb()
    work = tempfile.mkdtemp()
    try:
        program = os.path.join(work, "hourwell")
        shutil.copy(hourwell, program)
        subprocess.run([makelog, os.path.join(work, "Projects.log"), "100000", "20"], check=True)
        env = dict(os.environ, DISPLAY=name, XDG_RUNTIME_DIR=work)
        connection = display.Display(name)
        commands = {"minimal": [minimal], "label": [minimal, "--label"], "hourwell": [program]}
        times = {name: [] for name in commands}
        for _ in range(runs):  # taking turns, so all meet the machine in the same mood
            for name, command in commands.items():
                times[name].append(time_to_map(command, env, connection))
        ms = {name: statistics.median(values) * 1000 for name, values in times.items()}
        base = ms["minimal"]
        print(f"Start-up until the main window is mapped (median of {runs} runs)\n")
        print("| program | ms | ratio | target |\n|---|---:|---:|---|")
        print(f"| minimal Qt window (the yardstick) | {base:.1f} | 1.00x | |")
        print(f"| minimal Qt window with one label | {ms['label']:.1f} | {ms['label'] / base:.2f}x | |")
        print(f"| Hourwell, 100,000 entries in its log | {ms['hourwell']:.1f} "
              f"| {ms['hourwell'] / base:.2f}x | <= 1.2x |")
    finally:
        server.terminate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
