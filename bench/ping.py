#!/usr/bin/python3
"""How long the window keeps a window manager waiting, as a person uses it on a large log:
the program is started beside a generated log under openbox, and driven with xdotool
(the first choice of the largest project, typed letter by letter; an in-place edit of a
row's text; a Start; a Stop with its text typed). Meanwhile a ping of the window
manager's kind (_NET_WM_PING) goes to the window every 10 ms, as a window manager asks a
window that may hang, and the time until each answer is taken. Prints, for each action,
the longest and the 99th percentile of those times, the time from the Enter that ends
the Stop or the edit until the log's new version is in place, and the processor time
the program used from the action's start until its settling time after it.

Runs under the X server that DISPLAY names.

usage: ping.py HOURWELL MAKELOG ENTRIES [PROJECT]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display, protocol

INTERVAL = 0.01


class Pinger:
    """Pings a window every INTERVAL from one connection; takes the answers on another."""

    def __init__(self, window_id):
        self.window_id = window_id
        self.sent = {}  # number -> when
        self.answered = {}  # number -> when
        self.running = True
        self.sender = display.Display()
        self.receiver = display.Display()
        self.protocols = self.sender.intern_atom("WM_PROTOCOLS")
        self.ping = self.sender.intern_atom("_NET_WM_PING")
        root = self.receiver.screen().root
        # The answer goes to the root window, to whoever selects its structure there.
        root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        self.receiver.sync()
        self.threads = [threading.Thread(target=self.send, daemon=True),
                        threading.Thread(target=self.receive, daemon=True)]
        for thread in self.threads:
            thread.start()

    def send(self):
        window = self.sender.create_resource_object("window", self.window_id)
        number = 1
        while self.running:
            event = protocol.event.ClientMessage(
                window=window, client_type=self.protocols,
                data=(32, [self.ping, number, self.window_id, 0, 0]))
            self.sent[number] = time.perf_counter()
            window.send_event(event, event_mask=X.NoEventMask)
            self.sender.flush()
            number += 1
            time.sleep(INTERVAL)

    def receive(self):
        while self.running:
            event = self.receiver.next_event()
            if event.type != X.ClientMessage or event.client_type != self.protocols:
                continue
            values = event.data[1]
            if values[0] == self.ping and values[2] == self.window_id:
                self.answered.setdefault(values[1], time.perf_counter())

    def waits(self, begin, end):
        """The times until the answer of every ping sent in [begin, end], in ms; a ping
        not answered counts until now."""
        now = time.perf_counter()
        return sorted((self.answered.get(number, now) - sent) * 1000
                      for number, sent in list(self.sent.items()) if begin <= sent <= end)

    def stop(self):
        self.running = False


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, stdout=subprocess.DEVNULL)


def find_window(pid, name):
    for _ in range(200):
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                                "--name", name], capture_output=True, text=True).stdout.split()
        if found:
            return int(found[0])
        time.sleep(0.1)
    raise SystemExit(f"no window {name} of process {pid}")


def replaced(path, before, limit=30):
    """Waits until the log is a new file (a write renames its new version into place);
    gives the moment."""
    deadline = time.perf_counter() + limit
    while time.perf_counter() < deadline:
        try:
            if os.stat(path).st_ino != before:
                return time.perf_counter()
        except FileNotFoundError:
            pass
        time.sleep(0.002)
    raise SystemExit("the log was not written")


def idle_for(seconds):
    time.sleep(seconds)


def cpu_ms(pid):
    """The processor time the process has used so far, in ms, all its threads."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def main():
    hourwell, makelog, entries = sys.argv[1:4]
    project = sys.argv[4] if len(sys.argv) > 4 else "Project 19"
    work = tempfile.mkdtemp()
    openbox = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    program = None
    try:
        time.sleep(0.5)
        shutil.copy(hourwell, os.path.join(work, "hourwell"))
        log = os.path.join(work, "Projects.log")
        subprocess.run([makelog, log, entries, "20", "UTF-8"], check=True)
        subprocess.run(["sync"], check=True)
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
        program = subprocess.Popen(["./hourwell"], cwd=work, env=env, stderr=subprocess.DEVNULL)
        window = find_window(program.pid, "^Hourwell$")
        xdotool("windowactivate", "--sync", str(window))
        idle_for(3)  # the start's work: the names listed
        pinger = Pinger(window)
        idle_for(0.5)
        rows = []

        def action(name, run, settle=2.0):
            begin = time.perf_counter()
            used = cpu_ms(program.pid)
            result = run()
            idle_for(settle)
            waits = pinger.waits(begin, time.perf_counter())
            p99 = waits[int(len(waits) * 0.99) - 1] if waits else 0
            rows.append((name, max(waits), p99, len(waits), result, cpu_ms(program.pid) - used))

        action("idle", lambda: None)
        action("first choice of the largest project, typed",
               lambda: xdotool("type", "--delay", "60", project), settle=3.0)

        def edit():
            before = os.stat(log).st_ino
            xdotool("key", "Tab", "Tab")
            idle_for(0.3)
            xdotool("key", "F2")
            idle_for(0.3)
            xdotool("key", "ctrl+a")
            xdotool("type", "--delay", "20", "edited in place")
            pressed = time.perf_counter()
            xdotool("key", "Return")
            return replaced(log, before) - pressed

        action("in-place edit", edit)
        action("Start", lambda: xdotool("key", "alt+s"))

        def stop():
            before = os.stat(log).st_ino
            xdotool("key", "alt+s")
            find_window(program.pid, "^Enter log message$")
            idle_for(0.3)
            xdotool("type", "--delay", "20", "stopped")
            pressed = time.perf_counter()
            xdotool("key", "Return")
            return replaced(log, before) - pressed

        action("Stop", stop)
        pinger.stop()
        with open(log, "rb") as written:
            data = written.read()
        assert b"=stopped" in data and b"=edited in place" in data, "the entries are not in the log"
        print(f"| action | pings | longest wait ms | 99th percentile ms | Enter to the log's "
              f"new version ms | processor time ms |")
        print("|---|---:|---:|---:|---:|---:|")
        for name, longest, p99, count, result, used in rows:
            written = f"{result * 1000:.0f}" if isinstance(result, float) else ""
            print(f"| {name} | {count} | {longest:.1f} | {p99:.1f} | {written} | {used:.0f} |")
    finally:
        if program:
            program.kill()
            program.wait()
        openbox.terminate()
        openbox.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
