#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The production-line window as a screen reader meets it, through AT-SPI on a running
X display, driven with real keys: every control that takes the focus has a name; Tab
reaches the file, the ports, the options, Start, Stop and the rows; each row's change
of state is told as it comes (what a screen reader speaks: a notification shown with
the news as its name), in the words its state cell holds beside its colour. Two
simulated devices on pseudo-terminals of the test's own: one answers at the line's
pace, one never answers. Usage: screenreader.py STATION SIMULATOR"""
import os
import re
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi import Focus, check, finish, key, name_of, pump, start_program  # noqa: E402

STATION = os.path.abspath(sys.argv[1])
SIMULATOR = os.path.abspath(sys.argv[2])
TITLE = "KT-RV2 production line"
# Items of a list or a table are named by their text; an empty cell is no control.
ITEM_ROLES = {pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_ROW_HEADER,
              pyatspi.ROLE_TABLE_COLUMN_HEADER}
START = "Start every ticked unit"
STOP = "Stop the run at the next step"
ROWS = "Units, a row per port"
IN_TAB_ORDER = ["Open a settings file", "Ports: ticked ones are run, in this order",
                "Verify: read each channel back and compare",
                "Hands-free: set up each device that answers, then wait for the next",
                START, ROWS]
STATE, FIRST_CHANNEL = 1, 6


class Told:
    """The texts the window shows to screen readers as notifications, in order."""

    def __init__(self):
        self.texts = []
        pyatspi.Registry.registerEventListener(self.on_showing, "object:state-changed:showing")

    def on_showing(self, event):
        try:
            if event.detail1 and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                self.texts.append(event.source.name)
        except Exception:  # gone
            pass

    def wait_for(self, pattern, timeout=60.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if any(re.search(pattern, t) for t in self.texts):
                return True
            pump(0.05)
        return False

    def first(self, pattern):
        """Where the first text that holds `pattern` came, or None."""
        return next((k for k, t in enumerate(self.texts) if re.search(pattern, t)), None)


def simulator(*options):
    proc = subprocess.Popen([SIMULATOR, *options], stdout=subprocess.PIPE, text=True)
    return proc, proc.stdout.readline().strip()


def walk(obj, out):
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            out.append(child)
            walk(child, out)
    return out


def find(window, name):
    return next((o for o in walk(window, []) if name_of(o) == name), None)


def every_control_named(window):
    unnamed = []
    for obj in walk(window, []):
        states = obj.getState()
        if (states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SHOWING)
                and obj.getRole() not in ITEM_ROLES and not obj.name.strip()):
            unnamed.append(obj.getRoleName())
    check(not unnamed, "focusable controls without a name: %r" % unnamed)


def tab_round(focus, limit=40):
    """The names the focus meets on Tab from where it is, once round the window."""
    seen = []
    for _ in range(limit):
        key("Tab")
        name = name_of(focus.next_focus())
        if name in seen:
            break
        seen.append(name)
    return seen


def tab_to(focus, name, limit=40):
    for _ in range(limit):
        if focus.now() == name:
            return True
        key("Tab")
        focus.next_focus()
    check(focus.now() == name, "Tab did not reach %r (at %r)" % (name, focus.now()))
    return False


def cell(table, row, column):
    return name_of(table.getAccessibleAt(row, column))


def run_once(focus, told, table, good, mute):
    tab_to(focus, START)
    key("space")
    check(told.wait_for(r"^Done: |\. Done: "), "the end of the run was not told: %r" % told.texts)
    pump(0.5)
    good_state, mute_state = cell(table, 0, STATE), cell(table, 1, STATE)
    check(good_state == good + ": passed", "the passed row's state cell: %r" % good_state)
    check(re.fullmatch(re.escape(mute) + r": failed at \w+", mute_state or ""),
          "the silent device's state cell: %r" % mute_state)
    # Each change heard in its turn, in the words the cell shows.
    for port, end in ((good, good_state), (mute, mute_state)):
        running = told.first(re.escape(port + ": running"))
        ended = told.first(re.escape(end or "?"))
        check(running is not None and ended is not None and running < ended,
              "%s: running, then %r, told in turn: %r" % (port, end, told.texts))
    channels = [cell(table, 0, FIRST_CHANNEL + ch) for ch in range(4)]
    check(channels == ["%s, channel %d: verified" % (good, ch) for ch in range(4)],
          "channel verdicts in words: %r" % channels)


def hands_free_and_stop(focus, told):
    tab_to(focus, IN_TAB_ORDER[3])
    key("space")
    tab_to(focus, START)
    told.texts.clear()
    key("space")
    check(told.wait_for("Hands-free: waiting for devices", timeout=10), "no hands-free run")
    # While it runs, Stop and the rows are in the Tab order as well.
    seen = tab_round(focus)
    check(STOP in seen and ROWS in seen, "Tab round while running: %r" % seen)
    tab_to(focus, STOP)
    key("space")
    check(told.wait_for(r"Done: "), "Stop ended no run: %r" % told.texts)


def main():
    good_proc, good = simulator("--paced")
    mute_proc, mute = simulator("--fault", "no-answer")
    focus = Focus()
    told = Told()
    with tempfile.TemporaryDirectory() as work:
        settings = os.path.join(work, "in.KTR")
        with open(settings, "wb") as f:  # a settings file of zeros
            f.write(bytes(201))
        env = dict(os.environ, XDG_CONFIG_HOME=work)
        proc, window = start_program(
            [STATION, settings, "-p", good, "-p", mute, "--report",
             os.path.join(work, "report.csv")], TITLE, env)
        try:
            every_control_named(window)
            table = find(window, ROWS).queryTable()
            states = [cell(table, row, STATE) for row in range(2)]
            check(states == [good + ": waiting", mute + ": waiting"],
                  "the rows before a run: %r" % states)
            seen = tab_round(focus)
            if IN_TAB_ORDER[0] in seen:  # the round as from the first control
                at = seen.index(IN_TAB_ORDER[0])
                seen = seen[at:] + seen[:at]
            order = [seen.index(n) if n in seen else None for n in IN_TAB_ORDER]
            check(None not in order and order == sorted(order),
                  "Tab order: %r, wanted %r in it in turn" % (seen, IN_TAB_ORDER))
            run_once(focus, told, table, good, mute)
            check(find(window, "Total: 1 passed, 1 failed") is not None,
                  "the total in words after the run")
            every_control_named(window)
            hands_free_and_stop(focus, told)
            print("told:", told.texts)
        finally:
            proc.terminate()
            proc.wait()
            for p in (good_proc, mute_proc):
                p.terminate()
                p.wait()
    finish()


main()
