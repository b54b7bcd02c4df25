#!/usr/bin/python3
"""Puts keysyms the end-to-end text needs (ö, ü, ß, €, Ł, ó, ź) on spare keycodes of the X server,
once, before any program starts: xdotool then types them as ordinary keys instead of
changing the keymap for each one, which a busy program may read after it changed back."""
from Xlib import XK, display

# Xlib knows Latin-1's names alone until told of the others, and the euro sign's not at all.
XK.load_keysym_group("latin2")
OWN = {"EuroSign": 0x20AC}
screen = display.Display()
first = screen.display.info.min_keycode
count = screen.display.info.max_keycode - first + 1
mapping = screen.get_keyboard_mapping(first, count)
# Keycodes without keysyms, or, where the server maps them all, those of vendor keys
# (volume, brightness: XF86 keysyms) that no test presses.
spare = [first + i for i, syms in enumerate(mapping) if not any(syms)] + [
    first + i for i, syms in enumerate(mapping)
    if any(syms) and all(s == 0 or s >= 0x10080000 for s in syms)]
# A capital letter is the shifted level of its small one's key, as on a real keyboard: a
# key of one capital alone is read as its small letter.
keys = [("odiaeresis",), ("ssharp",), ("EuroSign",), ("udiaeresis",), ("lstroke", "Lstroke"),
        ("oacute",), ("zacute",)]
for keycode, names in zip(reversed(spare), keys):
    levels = [OWN.get(name) or XK.string_to_keysym(name) for name in names]
    assert all(levels), names
    screen.change_keyboard_mapping(keycode, [(levels[0], levels[-1])])
screen.sync()
