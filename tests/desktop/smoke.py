#!/usr/bin/env python3
"""Smoke test of the real kestrel_client window.

Starts the program with a fresh APPDATA/LOCALAPPDATA, waits for its window, proves that the page's
start-up calls reached the program (the data folder and its nine subfolders appear) and that the
web library is not loaded yet, checks the window's geometry, takes a screenshot, toggles the pill
view with the page's own shortcut (Ctrl+Shift+P) and reads the real window's geometry back, then
ends the program.
Runs itself on a private Xvfb server when there is no display.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xdisplay import DisplayError, private_display, stop  # noqa: E402

SUBFOLDERS = ["packs", "backups", "dlss5", "mods/Fonts", "mods/Skyboxes", "mods/Cursors", "mods/Textures",
              "mods/Sounds", "mods/Interface"]


class Failure(Exception):
    pass


class DisplayLost(Failure):
    """The program lost or never got its connection to the X server: the test machine's trouble."""


# What GTK and Xlib print when the X server refuses or drops the connection.
DISPLAY_TROUBLE = ("error while running Kestrel Client: cannot open the display",
                   "Error reading events from display", "X connection to ", "Authorization required")
SANITIZER_REPORT = ("ERROR: AddressSanitizer", "runtime error:")


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=30)


def wait_for(what, probe, timeout, proc):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise Failure(f"kestrel_client ended (status {proc.returncode}) while waiting for {what}")
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    raise Failure(f"timed out after {timeout} s waiting for {what}")


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        if text[text.rfind(")") + 2:].split()[1] == str(pid):
            found.append(int(entry))
    return found


def geometry(wid):
    out = run("xdotool", "getwindowgeometry", "--shell", wid).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    try:
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
    except (KeyError, ValueError):
        return None


def main_window():
    # GTK also names its hidden leader window after the title; the real one is the big one.
    out = run("xdotool", "search", "--onlyvisible", "--name", "^Kestrel Client$").stdout.split()
    for wid in out:
        g = geometry(wid)
        if g and g[2] > 100:
            return wid
    return None


def screen_size():
    out = run("xwininfo", "-root").stdout
    w = re.search(r"Width:\s*(\d+)", out)
    h = re.search(r"Height:\s*(\d+)", out)
    return int(w.group(1)), int(h.group(1))


def shows_a_page(path, g):
    # The page paints the window: its area must not be one flat colour.
    crop = f"{g[2]}x{g[3]}+{g[0]}+{g[1]}"
    out = run("convert", path, "-crop", crop, "-format", "%[fx:standard_deviation]", "info:").stdout.strip()
    try:
        return float(out) > 0.02
    except ValueError:
        return False


def check(condition, message):
    if not condition:
        raise Failure(message)


def verdict(failure, wid, output):
    """Raises for a run that failed or whose program reported a sanitizer error. A failure before the
    window showed, with the X server's trouble in the output, is DisplayLost."""
    sanitizer = any(marker in output for marker in SANITIZER_REPORT)
    if failure is not None:
        lost = wid is None and not sanitizer and any(marker in output for marker in DISPLAY_TROUBLE)
        raise (DisplayLost if lost else Failure)(f"{failure}\nwhat kestrel_client printed:\n{output}")
    check(not sanitizer, "sanitizer report from kestrel_client:\n" + output)


def on_private_display(run):
    """Calls run() on a private Xvfb server; when the X connection itself fails before the window
    shows, once more on a new server (a sanitizer report never is repeated)."""
    for attempt in (1, 2):
        try:
            with private_display() as display:
                os.environ["DISPLAY"] = display
                os.environ.pop("XAUTHORITY", None)
                os.environ.pop("WAYLAND_DISPLAY", None)
                run()
            return
        except DisplayLost as e:
            if attempt == 2:
                raise
            print(f"the X connection failed, trying once more on a new server:\n{e}", file=sys.stderr)


def start_failure(client):
    # Without a display the shell cannot be built: one line naming the cause, non-zero status.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    r = subprocess.run([client], env=env, capture_output=True, text=True, timeout=60)
    check(r.returncode != 0, "kestrel_client without a display exited with status 0")
    check(r.stderr.startswith("error while running Kestrel Client: "), "unexpected start failure text:\n" + r.stderr)
    print("start failure: " + r.stderr.strip())


def smoke(client, shot):
    start_failure(client)
    root = tempfile.mkdtemp(prefix="kestrel-smoke-")
    appdata = os.path.join(root, "AppData", "Roaming")
    local = os.path.join(root, "AppData", "Local")
    os.makedirs(appdata)
    os.makedirs(local)
    env = dict(os.environ, APPDATA=appdata, LOCALAPPDATA=local)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    log_path = os.path.join(root, "client.log")
    log = open(log_path, "wb")
    proc = subprocess.Popen([client], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=root)
    wid = None
    try:
        wid = wait_for("the window \"Kestrel Client\"", main_window, 90, proc)
        g = wait_for("the window's first size", lambda: (lambda v: v if v and v[2] == 1040 else None)(geometry(wid)),
                     30, proc)
        sw, sh = screen_size()
        print(f"window {wid}: {g[2]}x{g[3]} at {g[0]},{g[1]} on a {sw}x{sh} screen")
        check((g[2], g[3]) == (1040, 660), f"first size is {g[2]}x{g[3]}, not 1040x660")
        check(abs(g[0] - (sw - 1040) // 2) <= 1 and abs(g[1] - (sh - 660) // 2) <= 1, f"not centred: {g}")
        hints = run("xprop", "-id", wid, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS").stdout
        check(re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0", hints) is not None,
              "the window asks for a frame:\n" + hints)
        check("minimum size: 880 by 580" in hints, "minimum size is not 880 x 580:\n" + hints)

        data = os.path.join(appdata, "KestrelClient")
        wait_for("the page's start-up calls to create the data folder",
                 lambda: all(os.path.isdir(os.path.join(data, s)) for s in SUBFOLDERS), 90, proc)
        print("the page's calls reached the program: data folder with its nine subfolders present")
        # A fresh start downloads and looks up nothing: the web library is not loaded yet.
        with open(f"/proc/{proc.pid}/maps") as maps:
            web = sorted({line.split()[-1] for line in maps if "/libcurl" in line})
        check(not web, "the web library was loaded at start: " + ", ".join(web))

        def painted():
            run("import", "-window", "root", shot)
            return os.path.exists(shot) and shows_a_page(shot, g)
        wait_for("the page to be painted", painted, 90, proc)
        print(f"screenshot: {shot}")
        # The page is drawn without a compositor: its process runs no compositing thread and
        # no GL rendering thread.
        pages = [p for p in children(proc.pid) if comm(p).startswith("WebKitWebProces")]
        check(pages, "no page process below the program")
        for p in pages:
            threads = sorted({comm(f"{p}/task/{t}") for t in os.listdir(f"/proc/{p}/task")})
            drawing = [t for t in threads if "Compositor" in t or t.startswith("llvmpipe")]
            check(not drawing, "the page is composited: its process runs " + ", ".join(drawing))
            # The window's helper that returns freed heap runs in it, from beside the program.
            with open(f"/proc/{p}/maps") as maps:
                helper = sorted({line.split()[-1] for line in maps if line.rstrip().endswith("/libkestrel_page_process.so")})
            check(helper, "the page process runs without the window's helper module")
            print(f"page process helper: {helper[0]}")

        # Pill view through the page's own shortcut, on the real window.
        run("xdotool", "windowfocus", "--sync", wid)
        run("xdotool", "key", "--clearmodifiers", "ctrl+shift+p")
        pill = wait_for("the pill's 312x48", lambda: (lambda v: v if v and v[2:] == (312, 48) else None)(geometry(wid)),
                        30, proc)
        check(pill[:2] == g[:2], f"the pill moved the window: {pill} from {g}")
        hints = run("xprop", "-id", wid, "WM_NORMAL_HINTS").stdout
        check("maximum size: 312 by 48" in hints, "the pill is still resizable:\n" + hints)
        run("import", "-window", "root", os.path.splitext(shot)[0] + "-pill.png")
        print(f"pill view: {pill[2]}x{pill[3]} at {pill[0]},{pill[1]}")

        run("xdotool", "key", "--clearmodifiers", "ctrl+shift+p")
        back = wait_for("the full window again", lambda: (lambda v: v if v and v[2:] == (1040, 660) else None)(geometry(wid)),
                        30, proc)
        check(back == g, f"back to {back}, saved bounds were {g}")
        hints = run("xprop", "-id", wid, "WM_NORMAL_HINTS").stdout
        check("maximum size" not in hints and "minimum size: 880 by 580" in hints,
              "the full window's limits are not back:\n" + hints)
        print(f"full window again: {back[2]}x{back[3]} at {back[0]},{back[1]}")
        check(proc.poll() is None, "kestrel_client ended on its own")
    except Failure as e:
        failure = e
    else:
        failure = None
    finally:
        stop(proc, 15)
        log.close()
        with open(log_path, "rb") as f:
            output = f.read().decode("utf-8", "replace")
        shutil.rmtree(root, ignore_errors=True)
    verdict(failure, wid, output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--shot", required=True)
    args = parser.parse_args()
    client, shot = os.path.abspath(args.client), os.path.abspath(args.shot)
    try:
        if os.environ.get("DISPLAY"):
            smoke(client, shot)
        else:
            on_private_display(lambda: smoke(client, shot))
    except (Failure, DisplayError) as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    print("desktop smoke test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
