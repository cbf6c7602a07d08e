#!/usr/bin/env python3
"""Runs a program on the current display, or on a private Xvfb server when there is none."""
import os
import shutil
import subprocess
import sys

XVFB_SCREEN = "-screen 0 1600x1000x24 -nolisten tcp"


def main() -> int:
    argv = sys.argv[1:]
    if os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
        return subprocess.call(argv)
    if not shutil.which("xvfb-run"):
        print("xvfb-run is needed when there is no display", file=sys.stderr)
        return 1
    return subprocess.call(["xvfb-run", "-a", "-s", XVFB_SCREEN] + argv)


if __name__ == "__main__":
    sys.exit(main())
