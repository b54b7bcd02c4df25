#!/usr/bin/python3
"""Puts keysyms the end-to-end text needs (ö, ß, €) on spare keycodes of the X server,
once, before any program starts: xdotool then types them as ordinary keys instead of
changing the keymap for each one, which a busy program may read after it changed back."""
from Xlib import XK, display

screen = display.Display()
first = screen.display.info.min_keycode
count = screen.display.info.max_keycode - first + 1
mapping = screen.get_keyboard_mapping(first, count)
spare = [first + i for i, syms in enumerate(mapping) if not any(syms)]
for keycode, name in zip(reversed(spare), ["odiaeresis", "ssharp", "EuroSign"]):
    keysym = XK.string_to_keysym(name)
    screen.change_keyboard_mapping(keycode, [(keysym, keysym)])
screen.sync()
