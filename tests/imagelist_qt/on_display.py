#!/usr/bin/env python3
"""Runs a test program on a real X server of its own (Xvfb with openbox, as the tester's
real-display tests start it), for tests that need real input: drags, which the offscreen
platform cannot show.

Usage: on_display.py PROGRAM [ARGS...]
Gives the program's exit status; 77 (a skip) where no X server can be started, unless CI
is set in the environment, where that is a failure."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tester"))
from real_display_test import TIMEOUT, Display, Processes  # noqa: E402

SKIP = 77


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    missing = [t for t in ("Xvfb", "openbox", "xdotool") if not shutil.which(t)]
    procs = Processes()
    with tempfile.TemporaryDirectory(prefix="crvn-drag-") as work:
        try:
            display = Display(procs, work) if not missing else None
        except (RuntimeError, OSError) as error:
            missing, display = [str(error)], None
        try:
            if display is None:
                print(f"no X server can be started here ({', '.join(missing)})")
                return 1 if os.environ.get("CI") else SKIP
            env = dict(display.env, QT_QPA_PLATFORM="xcb")
            try:
                return subprocess.run(sys.argv[1:], env=env, timeout=20 * TIMEOUT).returncode
            except subprocess.TimeoutExpired:
                print("the program did not end")
                return 1
        finally:
            procs.stop_all()


if __name__ == "__main__":
    sys.exit(main())
