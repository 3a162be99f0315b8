#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window with its window manager's frame on the screen: at 100 % the designed
client area and no scroll bars; enlarged (1.5 and 2 times), the frame's outer edges
inside the screen and the page's scroll bars along the window's bottom and right edges. Run by onscreen.sh,
with the window manager up. Usage: onscreen.py PROGRAM"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi import check, extents, failures, find_window, finish, inside  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])
TITLE = "^KT-RV2 4-Channel"


def output(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=30).stdout


def wait_for(condition, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def screen_size():
    return tuple(int(v) for v in output("xdotool", "getdisplaygeometry").split())


def window_manager_up():
    return "window id" in output("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")


def client(window):
    """The client area in the window system's pixels: x, y, width, height."""
    fields = {}
    for line in output("xwininfo", "-id", window).splitlines():
        name, _, value = line.strip().partition(":")
        fields[name] = value.strip()
    return tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                          "Width", "Height"))


def frame_extents(window):
    """What the window manager adds on each side: left, right, top, bottom; or None."""
    text = output("xprop", "-id", window, "_NET_FRAME_EXTENTS")
    if "=" not in text:
        return None
    return tuple(int(v) for v in text.split("=", 1)[1].split(","))


def outer(window):
    """The frame's outer rectangle, or None while the window manager has told no frame."""
    sides = frame_extents(window)
    if sides is None:
        return None
    left, right, top, bottom = sides
    x, y, w, h = client(window)
    return (x - left, y - top, w + left + right, h + top + bottom)


def shown_scroll_bars(obj, out=None):
    """The scroll bars on show below obj, as (extents, horizontal)."""
    if out is None:
        out = []
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is None:
            continue
        if child.getRole() == pyatspi.ROLE_SCROLL_BAR:
            if child.getState().contains(pyatspi.STATE_SHOWING):
                at = extents(child)
                out.append((at, at[2] > at[3]))
        else:
            shown_scroll_bars(child, out)
    return out


def on_edge(bar, window, horizontal):
    """A scroll bar inside the window, along its bottom (horizontal) or right edge."""
    if not inside(bar, window):
        return False
    if horizontal:
        return bar[1] + bar[3] == window[1] + window[3]
    return bar[0] + bar[2] == window[0] + window[2]


def run(scale, config, screen):
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config)
    env.pop("QT_SCALE_FACTOR", None)
    if scale != 1:
        env["QT_SCALE_FACTOR"] = str(scale)
    proc = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL)
    try:
        # Searched again until shown: a search fails as a whole when a window it looks
        # at goes meanwhile, as the last scale's window and frame may.
        found = []
        wait_for(lambda: found.extend(
            output("xdotool", "search", "--onlyvisible", "--name", TITLE).split()) or found, 20)
        if not found:
            check(False, "scale %s: no window" % scale)
            return
        window = found[0]
        everything = (0, 0) + screen
        if scale == 1:
            settled = lambda: outer(window) is not None and client(window)[2:] == (986, 591)
        else:
            settled = lambda: outer(window) is not None and inside(outer(window), everything)
        wait_for(settled, 20)
        frame = outer(window)
        print("scale %s: frame %r, client %r, frame extents %r" %
              (scale, frame, client(window), frame_extents(window)))
        check(frame is not None, "scale %s: the window manager told no frame" % scale)
        if frame is None:
            return
        check(inside(frame, everything), "scale %s: frame %r off the screen %r" %
              (scale, frame, screen))
        if scale == 1:
            check(client(window)[2:] == (986, 591), "at 100 %%: client %r" % (client(window),))
        accessible = find_window(os.path.basename(PROGRAM), "KT-RV2 4-Channel")
        check(accessible is not None, "scale %s: the window is not on the accessibility bus"
              % scale)
        if accessible is None:
            return
        bars = shown_scroll_bars(accessible)
        whole = extents(accessible)
        if scale == 1:
            check(bars == [], "at 100 %%: scroll bars %r" % bars)
        else:
            for horizontal in (True, False):
                which = "horizontal" if horizontal else "vertical"
                these = [b for b, h in bars if h == horizontal]
                check(len(these) == 1 and on_edge(these[0], whole, horizontal),
                      "scale %s: %s scroll bar %r in the window %r" %
                      (scale, which, these, whole))
    finally:
        proc.terminate()
        proc.wait()


def main():
    check(wait_for(window_manager_up, 20), "the window manager did not come up")
    if failures:
        sys.exit("no window manager")
    screen = screen_size()
    with tempfile.TemporaryDirectory() as config:
        # 1.5 as well: its frame and screen sizes in the toolkit's pixels are rounded.
        for scale in (1, 1.5, 2):
            run(scale, config, screen)
    finish()


main()
