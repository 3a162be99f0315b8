#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The window as a screen reader meets it, through AT-SPI on a running X display with
the accessibility bus up: the tree of controls, names, labels and states; F6, Tab and
the focus after a dialog with real keys; and at a scale of 2 every control in view when
the keyboard reaches it. Usage: screenreader.py PROGRAM"""
import os
import subprocess
import sys
import tempfile

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi import (Focus, check, extents, finish, inside, key, name_of, pump,  # noqa: E402
                   start_program)

PROGRAM = os.path.abspath(sys.argv[1])
CONTROL_ROLES = {
    pyatspi.ROLE_TEXT, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_PUSH_BUTTON,
}


class Events(Focus):
    def __init__(self):
        super().__init__()
        self.described = []
        pyatspi.Registry.registerEventListener(
            self.on_description, "object:property-change:accessible-description")

    def on_description(self, event):
        self.described.append(event.source)


def start(scale, config):
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    if scale != 1:
        env["QT_SCALE_FACTOR"] = str(scale)
    return start_program([PROGRAM], "KT-RV2 4-Channel", env)


def walk(obj, parent_panel=None, out=None):
    """The controls below obj, each with the panel it sits in; open lists are skipped."""
    if out is None:
        out = []
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is None:
            continue
        role = child.getRole()
        if role == pyatspi.ROLE_LIST:
            continue
        if role in CONTROL_ROLES and obj.getRole() != pyatspi.ROLE_COMBO_BOX:
            out.append((child, parent_panel))
        panel = child if role == pyatspi.ROLE_PANEL else parent_panel
        walk(child, panel, out)
    return out


def labels_of(obj):
    return [r.getTarget(i) for r in obj.getRelationSet()
            if r.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for i in range(r.getNTargets())]


def tree(window):
    controls = walk(window)
    check(len(controls) == 99, "99 controls, found %d" % len(controls))
    names = {}
    for obj, panel in controls:
        name = obj.name
        check(name.strip() != "", "a %s without a name" % obj.getRoleName())
        check(name not in names, "two controls named %r" % name)
        names[name] = obj
        if panel is not None and panel.name.startswith("Channel "):
            channel = panel.name.split()[-1]
            check(name.endswith(", channel " + channel), "%r in %r" % (name, panel.name))
            if obj.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_COMBO_BOX):
                labels = [l for l in labels_of(obj) if l.getRole() == pyatspi.ROLE_LABEL]
                check(len(labels) == 1, "%r has no label" % name)
        if obj.getRole() == pyatspi.ROLE_COMBO_BOX:
            fields = [obj.getChildAtIndex(i) for i in range(obj.childCount)]
            fields = [f for f in fields if f is not None and f.getRole() == pyatspi.ROLE_TEXT]
            check(all(f.name == name for f in fields), "%r: its text field is named otherwise" % name)
    check("PROGRAM NAME" in names and any(l.getRole() == pyatspi.ROLE_LABEL
                                          for l in labels_of(names["PROGRAM NAME"])),
          "PROGRAM NAME with its label")
    panels = sorted(p.name for p in {id(p): p for _, p in controls if p is not None}.values())
    check(panels == ["COM-PORT Selection", "Channel 0", "Channel 1", "Channel 2", "Channel 3",
                     "Program Selection and Control"], "panels and groups: %r" % panels)
    return names


def keys_and_states(events, names):
    # The start: the focus in the COM-PORT group. F6 goes round the six regions.
    order = ["Value mode, channel 0", "Value mode, channel 1", "Value mode, channel 2",
             "Value mode, channel 3", "Program slot", "COM1"]
    key("F6")
    shown = [name_of(events.next_focus())]
    for _ in order[1:]:
        key("F6")
        shown.append(name_of(events.next_focus()))
    check(shown == order, "F6 order: %r" % shown)
    key("shift+F6")
    check(name_of(events.next_focus()) == "Program slot", "Shift+F6 back to the program group")

    # From the first control, COM1, to the third panel's CURRENT.
    key("F6")
    check(name_of(events.next_focus()) == "COM1", "F6 from the program group to COM1")
    presses = 0
    for _ in range(3):
        key("F6")
        presses += 1
        now = name_of(events.next_focus())
    while now != "CURRENT, channel 2" and presses < 20:
        key("Tab")
        presses += 1
        now = name_of(events.next_focus())
    check(now == "CURRENT, channel 2" and presses <= 20,
          "third panel's CURRENT in %d presses (%r)" % (presses, now))
    print("third panel's CURRENT reached in %d key presses" % presses)

    # Invalid and not sent: told in the description, with a change event.
    current = names["CURRENT, channel 2"]
    events.described.clear()
    key("ctrl+a", "a", "b", "c", "shift+Tab")
    events.next_focus()
    pump(0.2)
    # The states, then the greyed VALUE that follows from CURRENT.
    check(current.description.startswith("Invalid entry. Not sent: press Enter to confirm. VALUE: "),
          "description of an invalid, unconfirmed CURRENT: %r" % current.description)
    check(any(name_of(o) == "CURRENT, channel 2" for o in events.described),
          "no description change event for CURRENT")

    # "Load From File", a name that is not there, the error box: each closed with a
    # key, and the focus back on the button.
    key("F6", "F6")
    now = name_of(events.next_focus())
    while now != "Load From File":
        key("Tab")
        now = name_of(events.next_focus())
    key("Return")
    check(events.wait_focus(lambda o: o.getRole() == pyatspi.ROLE_TEXT),
          "the file dialog's name field took no focus")
    key("n", "o", "n", "e", "x", "Return")
    check(events.wait_focus(lambda o: name_of(o) == "OK"), "no error box")
    key("Return")
    check(events.wait_focus(lambda o: name_of(o) == "Load From File"),
          "focus after the dialog and the box: %r" % name_of(events.focused[-1]))


def every_control_in_view(events, window, screen, scale):
    # Positions come in the window system's pixels divided by the scale.
    screen = tuple(v // scale for v in screen)
    frame = extents(window)
    check(inside(frame, screen), "window %r on the screen %r" % (frame, screen))
    controls = walk(window)
    wanted = {c.name for c, _ in controls
              if c.getState().contains(pyatspi.STATE_ENABLED)
              and c.getRole() != pyatspi.ROLE_RADIO_BUTTON}
    seen = set()
    key("F6")
    obj = events.next_focus()
    for _ in range(2 * len(controls)):
        if obj is None:
            check(False, "a Tab moved the focus nowhere")
            break
        pump(0.05)  # the page scrolls after the focus moves
        at = extents(obj)
        check(inside(at, frame), "%r at %r outside the window %r" % (obj.name, at, frame))
        seen.add(obj.name)
        if wanted <= seen:
            break
        key("Tab")
        obj = events.next_focus()
    check(wanted <= seen, "never reached: %r" % sorted(wanted - seen))
    print("reached %d controls at scale %d in a %dx%d window" % (len(seen), scale, frame[2], frame[3]))


def main():
    events = Events()
    screen = (0, 0) + tuple(int(v) for v in subprocess.run(
        ["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
        check=True).stdout.split())
    with tempfile.TemporaryDirectory() as config:
        os.chdir(config)  # the file dialog opens here
        proc, window = start(1, config)
        try:
            x, y, w, h = extents(window)
            check((w, h) == (986, 591), "the window at 100 %%: %dx%d" % (w, h))
            names = tree(window)
            keys_and_states(events, names)
        finally:
            proc.terminate()
            proc.wait()
        proc, window = start(2, config)
        try:
            every_control_in_view(events, window, screen, 2)
        finally:
            proc.terminate()
            proc.wait()
    finish()


main()
