# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the screen-reader tests share: failures gathered rather than stopping at the
first, the event loop that delivers AT-SPI events, real keys, the focus as AT-SPI
reports it, and a program's window found in the tree. Run inside atspi-session.sh."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def finish():
    if failures:
        sys.exit("%d failures" % len(failures))
    print("ok")


def pump(seconds):
    """Runs the event loop that delivers AT-SPI events for a while."""
    end = time.monotonic() + seconds
    ctx = GLib.MainContext.default()
    while time.monotonic() < end:
        while ctx.pending():
            ctx.iteration(False)
        time.sleep(0.005)


def name_of(obj):
    try:
        return obj.name if obj is not None else None
    except Exception:  # gone
        return None


def key(*keys, delay=20):
    subprocess.run(["xdotool", "key", "--delay", str(delay), *keys], check=True)


class Focus:
    """Every object that took the focus, in order."""

    def __init__(self):
        self.focused = []
        pyatspi.Registry.registerEventListener(self.on_focus, "object:state-changed:focused")

    def on_focus(self, event):
        if event.detail1:
            self.focused.append(event.source)

    def now(self):
        return name_of(self.focused[-1]) if self.focused else None

    def next_focus(self, timeout=3.0):
        """The object that takes the focus next (after a key), or None."""
        count = len(self.focused)
        end = time.monotonic() + timeout
        while time.monotonic() < end and len(self.focused) == count:
            pump(0.01)
        pump(0.05)  # the last of several focus moves a key may make
        return self.focused[-1] if len(self.focused) > count else None

    def wait_focus(self, matches, timeout=10.0):
        """Whether the focus comes to an object that matches, within the time."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                if self.focused and matches(self.focused[-1]):
                    return True
            except Exception:  # an object gone with its dialog
                pass
            pump(0.02)
        return False


class Speech:
    """Orca's speech since the last look, one text a line, from the file that
    SPOKEN names (orca_up in atspi-session.sh)."""

    def __init__(self):
        self.seen = 0

    def all(self):
        with open(os.environ["SPOKEN"], encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for(self, *texts, timeout=20.0):
        """The speech since the last look, once it holds every text (or the time is
        up) and has been quiet for a moment; the next look starts after it."""
        end = time.monotonic() + timeout
        quiet_since, size = time.monotonic(), -1
        while time.monotonic() < end:
            pump(0.1)
            said = self.all()[self.seen:]
            if len(said) != size:
                quiet_since, size = time.monotonic(), len(said)
            if all(t in said for t in texts) and time.monotonic() - quiet_since > 0.6:
                break
        said = self.all()[self.seen:]
        self.seen += len(said)
        return said.replace("\n", " | ")


def focus_window(title):
    """Gives the keyboard to the visible window whose title matches `title`."""
    out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", title],
                         capture_output=True, text=True, check=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", out.stdout.split()[0]], check=True)


def extents(obj):
    """Where AT-SPI says obj is on the screen: x, y, width, height."""
    e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def inside(inner, outer):
    return (inner[0] >= outer[0] and inner[1] >= outer[1] and
            inner[0] + inner[2] <= outer[0] + outer[2] and
            inner[1] + inner[3] <= outer[1] + outer[3])


def find_window(app_name, title, timeout=20):
    """The window of the program named app_name whose title begins with `title`, once
    it is in the accessibility tree; None when it is not there within the time."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == app_name and app.childCount > 0:
                window = app.getChildAtIndex(0)
                if window is not None and window.name.startswith(title):
                    return window
        time.sleep(0.1)
    return None


def start_program(args, title, env, timeout=20):
    """Starts a program on the display, as a desktop runs it, and waits until its
    window, whose title begins with `title`, is in the accessibility tree; then gives
    it the keyboard. The process and the window."""
    env = dict(env, QT_QPA_PLATFORM="xcb")
    env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)  # as a desktop runs it: the bus says
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL)
    window = find_window(os.path.basename(args[0]), title, timeout)
    if window is None:
        proc.kill()
        sys.exit("the window did not show in the accessibility tree")
    focus_window("^" + title)
    return proc, window
