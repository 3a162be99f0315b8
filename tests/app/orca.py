#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""What Orca says while the window is driven with real keys: fields with their channel,
states as they come and go, the outcome of Enter and of the device buttons, the port
opening, a computed value, and the focus after the file dialog, closed with its
completion list open or shut. Orca's speech is read from the file that SPOKEN names.
Usage: orca.py PROGRAM"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import atspi  # noqa: E402
from atspi import Focus, Speech, check, finish, focus_window, name_of, pump  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])


def key(*keys):
    atspi.key(*keys, delay=80)


def type_slowly(text):
    for c in text:
        subprocess.run(["xdotool", "type", c], check=True)
        time.sleep(0.7)


def tab_to(focus, name, keys=("Tab",), limit=25):
    for _ in range(limit):
        if focus.now() == name:
            return True
        count = len(focus.focused)
        key(*keys)
        focus.wait_focus(lambda _o: len(focus.focused) > count, timeout=5)
        pump(0.2)
    check(focus.now() == name, "Tab did not reach %r (at %r)" % (name, focus.now()))
    return focus.now() == name


def window_active(app_name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == app_name:
            return any(app.getChildAtIndex(j).getState().contains(pyatspi.STATE_ACTIVE)
                       for j in range(app.childCount))
    return False


def start():
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.getcwd())
    env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)  # as a desktop runs it: the bus says
    proc = subprocess.Popen([PROGRAM, "--simulate"], env=env, stdout=subprocess.DEVNULL)
    focus_window("^KT-RV2 4-Channel")
    return proc


def fields_and_states(speech, focus):
    # The port: COM1 chosen with Space opens the simulated device a second later,
    # which the window's title tells.
    key("space")
    said = speech.wait_for("COM1 open (")
    check("COM1 open (" in said, "the port opening: %r" % said)

    key("F6", "F6", "F6")
    tab_to(focus, "CURRENT, channel 2")
    said = speech.wait_for("CURRENT, channel 2")
    check("CURRENT, channel 2" in said, "CURRENT spoken with its channel: %r" % said)
    check("VALUE: " in said, "the computed VALUE with CURRENT: %r" % said)

    key("ctrl+a")
    type_slowly("13")
    said = speech.wait_for("Not sent")
    check("Not sent: press Enter to confirm" in said, "the mark heard as it comes: %r" % said)
    key("Return")
    said = speech.wait_for("Sent")
    check("Sent" in said.replace("Not sent", ""), "Enter on CURRENT sent: %r" % said)

    key("ctrl+a")
    type_slowly("abc")
    said = speech.wait_for("Invalid entry")
    check("Invalid entry" in said, "the invalid entry heard as it comes: %r" % said)
    key("Return")
    said = speech.wait_for("Entry refused, kept 13.000")
    check("Entry refused, kept 13.000" in said, "the refusal and the value kept: %r" % said)

    key("KP_Enter")  # where am I
    said = speech.wait_for("CURRENT, channel 2", "VALUE: ")
    check("CURRENT, channel 2" in said and "VALUE: " in said, "where am I: %r" % said)

    key("Tab")
    said = speech.wait_for("MAXIMUM, channel 2")
    check("MAXIMUM, channel 2" in said, "MAXIMUM after CURRENT, VALUE skipped: %r" % said)

    # The first read writes every panel's fields anew; the second changes none.
    tab_to(focus, "Read channel data, channel 2")
    for read in ("first", "second"):
        key("space")
        said = speech.wait_for("notification Reply read")
        check("notification Reply read" in said,
              "the reply to the %s Read channel data: %r" % (read, said))


def file_dialog(speech, focus, app_name, rounds):
    with open("kept.KTR", "wb") as f:  # a settings file of zeros
        f.write(bytes(201))
    key("F6", "F6")
    tab_to(focus, "Load From File")
    speech.wait_for()
    lost = 0
    for i in range(rounds):
        list_open = i % 3 != 2
        key("Return")
        check(focus.wait_focus(lambda o: o.getRole() == pyatspi.ROLE_TEXT), "no load dialog")
        pump(0.3)
        # "kept.KT" and its completion list, which Enter or Escape then closes.
        key("ctrl+a", "k", "e", "p", "t", "period", "K", "T")
        pump(0.8)
        if not list_open:
            key("Escape")
            pump(0.3)
        key("Return")
        back = focus.wait_focus(lambda o: name_of(o) in ("Load From File", "OK"), timeout=8)
        # The focus is back on the button before the box about the file shows.
        pump(0.5)
        if back and focus.now() == "OK":  # the box, closed with a key
            key("Return")
            back = focus.wait_focus(lambda o: name_of(o) == "Load From File", timeout=8)
            pump(0.5)
        active = window_active(app_name)
        # The keys reach the window: Tab goes on from the button, Shift+Tab back to it.
        tabbed = False
        if back and active:
            key("Tab")
            tabbed = focus.wait_focus(lambda o: name_of(o) == "Save To File", timeout=5)
            key("shift+Tab")
            tabbed = focus.wait_focus(lambda o: name_of(o) == "Load From File", timeout=5) and tabbed
        if not tabbed:
            lost += 1
            print("round %d (list %s): focus on %r, window active %s" %
                  (i, "open" if list_open else "shut", focus.now(), active))
            subprocess.run(["xdotool", "key", "Escape"])  # whatever box is left
            pump(1)
        speech.wait_for()
    check(lost == 0, "focus lost after %d of %d file dialogs" % (lost, rounds))
    # Orca speaks where the keys went.
    key("Tab")
    said = speech.wait_for("Save To File")
    check("Save To File" in said, "Tab after the file dialogs: %r" % said)


def main():
    speech = Speech()
    said = speech.wait_for("Screen reader on", timeout=90)
    if "Screen reader on" not in said:
        sys.exit("Orca did not start: %r" % said)
    focus = Focus()
    proc = start()
    try:
        said = speech.wait_for("COM1")
        check("KT-RV2 4-Channel Current Generator Setup Program frame" in said,
              "the window read as a frame: %r" % said)
        fields_and_states(speech, focus)
        file_dialog(speech, focus, os.path.basename(PROGRAM), 6)
    finally:
        proc.terminate()
        proc.wait()
    finish()


main()
