#!/usr/bin/env python3
"""Runs a program on the current display, or on a private Xvfb server when there is none."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdisplay import DisplayError, run_with_display  # noqa: E402


def main() -> int:
    try:
        return run_with_display(sys.argv[1:])
    except DisplayError as e:
        print(e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
