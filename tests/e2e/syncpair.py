#!/usr/bin/python3
"""Two Syncthing instances on this machine's loopback, as two computers that keep folders
in step. Nothing leaves 127.0.0.1: discovery, relays, NAT, STUN, upgrades, usage and crash
reports are off before they start.

    syncpair.py start DIR FOLDER...   homes under DIR, each FOLDER shared as DIR/a/FOLDER
                                      and DIR/b/FOLDER; prints the two process ids
    syncpair.py apart DIR             the computers stop hearing from each other
    syncpair.py together DIR          they hear from each other again
    syncpair.py settle DIR [SECONDS]  scans both, waits until both have everything
    syncpair.py off DIR               fails unless both run with everything above off
"""
import json
import os
import socket
import subprocess
import sys
import time
import urllib.request
import xml.etree.ElementTree as ET


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def set_text(parent, tag, text):
    node = parent.find(tag)
    if node is None:
        node = ET.SubElement(parent, tag)
    node.text = str(text)


OFF = {
    "globalAnnounceEnabled": "false",
    "localAnnounceEnabled": "false",
    "relaysEnabled": "false",
    "natEnabled": "false",
    "startBrowser": "false",
    "urAccepted": "-1",
    "urSeen": "3",
    "autoUpgradeIntervalH": "0",
    "crashReportingEnabled": "false",
    "announceLANAddresses": "false",
    "stunKeepaliveStartS": "0",
    "stunKeepaliveMinS": "0",
    "globalAnnounceServer": "",
    "stunServer": "",
    "reconnectionIntervalS": "1",
    "setLowPriority": "false",
}


def home(base, side):
    return os.path.join(base, "home-" + side)


def state(base):
    with open(os.path.join(base, "pair.json")) as f:
        return json.load(f)


def start(base, folders):
    os.makedirs(base, exist_ok=True)
    sides = {}
    for side in "ab":
        h = home(base, side)
        subprocess.run(["syncthing", "generate", "--home=" + h, "--no-default-folder",
                        "--skip-port-probing"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        device = subprocess.run(["syncthing", "serve", "--home=" + h, "--device-id"],
                                check=True, capture_output=True, text=True).stdout.strip()
        sides[side] = {"device": device, "gui": free_port(), "listen": free_port()}
        for folder in folders:
            os.makedirs(os.path.join(base, side, folder), exist_ok=True)
    for side, other in (("a", "b"), ("b", "a")):
        h = home(base, side)
        path = os.path.join(h, "config.xml")
        tree = ET.parse(path)
        root = tree.getroot()
        gui = root.find("gui")
        set_text(gui, "address", "127.0.0.1:%d" % sides[side]["gui"])
        sides[side]["apikey"] = gui.find("apikey").text
        options = root.find("options")
        set_text(options, "listenAddress", "tcp://127.0.0.1:%d" % sides[side]["listen"])
        for tag, value in OFF.items():
            set_text(options, tag, value)
        peer = ET.SubElement(root, "device", id=sides[other]["device"], name="computer-" + other,
                             compression="metadata", introducer="false")
        set_text(peer, "address", "tcp://127.0.0.1:%d" % sides[other]["listen"])
        set_text(peer, "paused", "false")
        for folder in folders:
            node = ET.SubElement(root, "folder", id=folder, label=folder,
                                 path=os.path.join(base, side, folder), type="sendreceive",
                                 rescanIntervalS="3600", fsWatcherEnabled="true",
                                 fsWatcherDelayS="1", ignorePerms="false", autoNormalize="true")
            for device in (sides[side]["device"], sides[other]["device"]):
                ET.SubElement(node, "device", id=device, introducedBy="")
            set_text(node, "maxConflicts", "100")
        tree.write(path)
    env = dict(os.environ, STNOUPGRADE="1", STNORESTART="1", STNODEFAULTFOLDER="1",
               STGUIASSETS="", HOME=base)
    pids = []
    for side in "ab":
        log = open(os.path.join(base, "syncthing-%s.log" % side), "w")
        process = subprocess.Popen(["syncthing", "serve", "--home=" + home(base, side),
                                    "--no-browser", "--no-restart", "--no-upgrade",
                                    "--logfile=-"], stdout=log, stderr=log, env=env,
                                   start_new_session=True)
        sides[side]["pid"] = process.pid
        pids.append(process.pid)
    with open(os.path.join(base, "pair.json"), "w") as f:
        json.dump({"sides": sides, "folders": folders}, f)
    for side in "ab":
        wait_for(lambda: call(base, side, "GET", "/rest/system/ping") is not None, 30)
    wait_connected(base, True)
    print(*pids)


def call(base, side, method, path, body=None):
    s = state(base)["sides"][side]
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (s["gui"], path), method=method,
                                     headers={"X-API-Key": s["apikey"]},
                                     data=json.dumps(body).encode() if body is not None else None)
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            text = response.read().decode()
            return json.loads(text) if text.strip().startswith(("{", "[")) else text
    except OSError:
        return None


def wait_for(condition, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    raise SystemExit("timed out")


def connected(base, side):
    other = state(base)["sides"]["b" if side == "a" else "a"]["device"]
    answer = call(base, side, "GET", "/rest/system/connections") or {}
    return answer.get("connections", {}).get(other, {}).get("connected", False)


def wait_connected(base, wanted):
    wait_for(lambda: all(connected(base, side) == wanted for side in "ab"), 60)


def pause(base, paused):
    s = state(base)["sides"]
    call(base, "a", "PATCH", "/rest/config/devices/" + s["b"]["device"], {"paused": paused})
    wait_connected(base, not paused)


def settled(base):
    s = state(base)
    for side, other in (("a", "b"), ("b", "a")):
        for folder in s["folders"]:
            status = call(base, side, "GET", "/rest/db/status?folder=" + folder) or {}
            if status.get("state") != "idle" or status.get("needTotalItems", 1) != 0:
                return False
            if status.get("globalFiles") != status.get("localFiles"):
                return False
            completion = call(base, side, "GET", "/rest/db/completion?folder=%s&device=%s" %
                              (folder, s["sides"][other]["device"])) or {}
            if completion.get("completion") != 100 or completion.get("needItems", 1) != 0:
                return False
    return True


def settle(base, seconds):
    s = state(base)
    # Twice in a row settled after scans: a change one scan found has gone across.
    quiet = 0
    deadline = time.time() + seconds
    while quiet < 2:
        if time.time() > deadline:
            raise SystemExit("did not settle")
        for side in "ab":
            for folder in s["folders"]:
                call(base, side, "POST", "/rest/db/scan?folder=" + folder)
        time.sleep(0.5)
        quiet = quiet + 1 if settled(base) else 0


def check_off(base):
    """The options as the running instances report them."""
    wanted = {"globalAnnounceEnabled": False, "localAnnounceEnabled": False,
              "relaysEnabled": False, "natEnabled": False, "urAccepted": -1,
              "autoUpgradeIntervalH": 0, "crashReportingEnabled": False,
              "announceLANAddresses": False, "stunKeepaliveStartS": 0}
    for side in "ab":
        options = call(base, side, "GET", "/rest/config/options") or {}
        wrong = {k: options.get(k) for k, v in wanted.items() if options.get(k) != v}
        listen = options.get("listenAddresses", [])
        if wrong or any(not a.startswith("tcp://127.0.0.1:") for a in listen):
            raise SystemExit("computer %s: %s %s" % (side, wrong, listen))


def main():
    command, base = sys.argv[1], sys.argv[2]
    if command == "start":
        start(base, sys.argv[3:])
    elif command == "apart":
        pause(base, True)
    elif command == "together":
        pause(base, False)
    elif command == "off":
        check_off(base)
    elif command == "settle":
        settle(base, float(sys.argv[3]) if len(sys.argv) > 3 else 60)
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
