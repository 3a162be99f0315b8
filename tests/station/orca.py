#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""What Orca says while the production-line window runs one paced simulated device,
started with F5: the unit running, then its result and the total, without the focus
moving. Orca's speech is read from the file that SPOKEN names.
Usage: orca.py STATION SIMULATOR WORK"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi import Speech, check, finish, key, start_program  # noqa: E402

STATION, SIMULATOR = (os.path.abspath(a) for a in sys.argv[1:3])
WORK = sys.argv[3]


def main():
    speech = Speech()
    said = speech.wait_for("Screen reader on", timeout=90)
    if "Screen reader on" not in said:
        sys.exit("Orca did not start: %r" % said)
    sim = subprocess.Popen([SIMULATOR, "--paced"], stdout=subprocess.PIPE, text=True)
    port = sim.stdout.readline().strip()
    settings = os.path.join(WORK, "in.KTR")
    with open(settings, "wb") as f:  # a settings file of zeros
        f.write(bytes(201))
    proc, _ = start_program([STATION, settings, "-p", port],
                            "KT-RV2 production line", dict(os.environ, XDG_CONFIG_HOME=WORK))
    try:
        speech.wait_for("production line")
        key("F5")
        said = speech.wait_for(port + ": passed", "Done: 1 passed, 0 failed")
        print("heard:", said)
        check(port + ": running" in said, "the unit heard running: %r" % said)
        check(port + ": passed" in said, "the unit's result heard: %r" % said)
        check("Done: 1 passed, 0 failed" in said, "the total heard: %r" % said)
    finally:
        proc.terminate()
        proc.wait()
        sim.terminate()
        sim.wait()
    finish()


main()
