#!/usr/bin/env python3
"""One whole user journey in the real kestrel_client window, driven with real input events.

The program runs on a demo-like sandbox (two installations with the simulated game client, the
stock content files, an earlier session's log) whose game servers have private addresses, so no
region is ever looked up on the network. The user last worked with the older installation. With
xdotool the test then picks the newer installation, creates a profile on the Overview, sets its
frame cap to 360 on the ruler, launches the game, waits for the session badge to go live, closes
the game from the Settings screen and quits with the window's close button.

Every step's effect is checked before the next one: the files the program writes (settings.json,
the pack, the installation's ClientAppSettings.json), the game process, and the texts the user
reads on screen (OCR with tesseract on an enlarged crop). A screenshot of each step is kept.

Click points and reading areas come from journey_points.json (see journey_points.mjs).
Always runs on a private Xvfb server of its own, display or not: it moves the pointer and clicks,
which must never land on someone's desktop.
"""
import argparse
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no compiled copies of the shared helpers in the source tree
from smoke import Failure, check, geometry, main_window, on_private_display, run, verdict  # noqa: E402
from xdisplay import DisplayError, stop  # noqa: E402

MAKE_DEMO = os.path.join(HERE, "..", "tools", "make_demo.sh")
POINTS = os.path.join(HERE, "journey_points.json")

PROFILE_NAME = "Journey Night"
# The newer installation's session file joins this place; the program names it.
GAME_NAME = "Blox Fruits"
GAME_EXE = "RobloxPlayerBeta.exe"

# Bounds for each wait; the machine may be busy, so they are generous and only ever an upper limit.
START_TIMEOUT = 120
STEP_TIMEOUT = 60


# ---------------------------------------------------------------------------------------- sandbox

PUBLIC_V4 = re.compile(r"(?<![\d.])(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})(?![\d.])")


def is_private(a, b):
    return a in (10, 127) or (a, b) == (192, 168)


def make_private(text):
    """Moves every public IPv4 address in text into 10.0.0.0/8, keeping its last three parts."""
    def repl(m):
        parts = [int(p) for p in m.groups()]
        if any(p > 255 for p in parts) or is_private(parts[0], parts[1]):
            return m.group(0)
        return "10.{}.{}.{}".format(*parts[1:])
    return PUBLIC_V4.sub(repl, text)


def make_sandbox(root, game_client):
    """The demo sandbox under root; answers (sandbox folder, demo-bin folder)."""
    bin_dir = os.path.join(root, "bin")
    os.makedirs(bin_dir)
    os.symlink(game_client, os.path.join(bin_dir, "fake_game_client"))
    sandbox = os.path.join(root, "sandbox")
    r = subprocess.run(["bash", MAKE_DEMO, sandbox, bin_dir], capture_output=True, text=True, timeout=180)
    check(r.returncode == 0, "make_demo.sh failed:\n" + r.stdout + r.stderr)
    # The session files the simulated client reads and the earlier player log carry the game
    # servers' addresses; private ones are never looked up.
    local = os.path.join(sandbox, "AppData", "Local")
    files = glob.glob(os.path.join(local, "*", "Versions", "*", "fake_session.txt"))
    files += glob.glob(os.path.join(local, "Roblox", "logs", "*"))
    check(len(files) >= 3, f"the sandbox lacks its session files or log: {files}")
    for path in files:
        with open(path, encoding="utf-8") as f:
            text = make_private(f.read())
        stat = os.stat(path)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))  # the log's age matters to the watcher
    return sandbox, os.path.join(bin_dir, "demo-bin")


def sandbox_env(sandbox):
    return {
        "APPDATA": os.path.join(sandbox, "AppData", "Roaming"),
        "LOCALAPPDATA": os.path.join(sandbox, "AppData", "Local"),
        "XDG_DATA_HOME": os.path.join(sandbox, "xdg"),
        "ProgramFiles": os.path.join(sandbox, "pf"),
        "ProgramFiles(x86)": os.path.join(sandbox, "pf86"),
        "WINEPREFIX": os.path.join(sandbox, "wine"),
    }


def command_host(cmd_host, env, *calls):
    """Runs commands through the program's command registry; answers their results."""
    lines = "".join(json.dumps({"id": i, "cmd": c, "args": a}) + "\n" for i, (c, a) in enumerate(calls, 1))
    r = subprocess.run([cmd_host], input=lines, env=env, capture_output=True, text=True, timeout=120)
    answers = {}
    for line in r.stdout.splitlines():
        if line.strip():
            answer = json.loads(line)
            answers[answer["id"]] = answer
    results = []
    for i, (cmd, _) in enumerate(calls, 1):
        answer = answers.get(i)
        check(answer is not None and answer.get("ok"), f"{cmd} through kestrel_cmd_host failed: {answer}\n{r.stderr}")
        results.append(answer["result"])
    return results


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


# -------------------------------------------------------------------------------------- processes

def isolation_prefix():
    """A private process-ID space for the program when the system allows one: its lookup of the
    game process by name then sees only the game it launched, never another test's. Leaving it
    ends everything inside."""
    cmd = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"]
    if shutil.which("unshare"):
        try:
            if subprocess.run(cmd + ["true"], capture_output=True, timeout=30).returncode == 0:
                return cmd
        except subprocess.TimeoutExpired:
            pass
    print("no private process space here: the program sees every process on the machine")
    return []


def game_processes(folder):
    """Live processes running a game executable from under folder: {pid: pid as the program sees it}."""
    folder = os.path.realpath(folder) + os.sep
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            exe = os.readlink(f"/proc/{name}/exe")
            with open(f"/proc/{name}/status") as f:
                status = f.read()
        except OSError:
            continue
        if not exe.startswith(folder) or os.path.basename(exe) != GAME_EXE:
            continue
        if re.search(r"^State:\s*Z", status, re.M):
            continue
        ns = re.search(r"^NSpid:\s*(.*)$", status, re.M)
        found[int(name)] = int(ns.group(1).split()[-1]) if ns else int(name)
    return found


# ------------------------------------------------------------------------------- screen and input

STARTED = time.monotonic()


def say(text):
    print(f"[{time.monotonic() - STARTED:5.1f} s] {text}", flush=True)


class Screen:
    """The window on the display: clicks and keys at page positions, screenshots and OCR."""

    def __init__(self, wid, origin, table, shots, scratch):
        self.wid = wid
        self.x, self.y = origin
        self.points = table["points"]
        self.areas = table["areas"]
        self.shots = shots
        self.scratch = scratch
        self.step = 0

    def click(self, name):
        px, py = self.points[name]
        run("xdotool", "mousemove", "--sync", str(self.x + px), str(self.y + py))
        run("xdotool", "click", "1")

    def click_at(self, x, y):
        run("xdotool", "mousemove", "--sync", str(x), str(y))
        run("xdotool", "click", "1")

    def type(self, text):
        run("xdotool", "type", "--delay", "60", text)

    def grab(self):
        path = os.path.join(self.scratch, "screen.png")
        run("import", "-window", "root", path)
        return path

    def read(self, area, shot=None):
        """The text OCR finds in one of the page's areas, on a fresh screenshot unless given."""
        shot = shot or self.grab()
        ax, ay, aw, ah = self.areas[area]
        crop = os.path.join(self.scratch, f"{area}.png")
        # Light and grey text on a dark page: in grey, the dim secondary lines lifted to full
        # white, inverted and enlarged, tesseract reads it reliably.
        run("convert", shot, "-crop", f"{aw}x{ah}+{self.x + ax}+{self.y + ay}", "+repage", "-colorspace", "Gray",
            "-level", "10%,50%", "-negate", "-resize", "400%", crop)
        env = dict(os.environ, OMP_THREAD_LIMIT="1")
        r = subprocess.run(["tesseract", crop, "stdout", "--psm", "6"], capture_output=True, text=True,
                           timeout=60, env=env)
        return " ".join(r.stdout.split())

    def keep(self, name):
        """Keeps the window as it looks now as the next step's screenshot."""
        self.step += 1
        path = os.path.join(self.shots, f"{self.step:02d}-{name}.png")
        run("import", "-window", "root", "-crop", f"1040x660+{self.x}+{self.y}", "+repage", path)
        say(f"  screenshot {path}")


def wait_for(what, probe, timeout, proc, interval=0.5):
    deadline = time.monotonic() + timeout
    last = None
    while True:
        if proc.poll() is not None:
            raise Failure(f"kestrel_client ended (status {proc.returncode}) while waiting for {what}")
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            break
        time.sleep(interval)
    raise Failure(f"timed out after {timeout} s waiting for {what}")


def words(text, *wanted):
    """True when every wanted word appears in text, ignoring case."""
    low = text.lower()
    return all(w.lower() in low for w in wanted)


def wait_text(screen, proc, area, what, accept, timeout=STEP_TIMEOUT):
    seen = []

    def probe():
        text = screen.read(area)
        seen.append(text)
        return text if accept(text) else None
    try:
        return wait_for(what, probe, timeout, proc)
    except Failure as e:
        raise Failure(f"{e}; the screen read {seen[-1]!r}" if seen else str(e)) from None


# Digits tesseract may take for letters in this font.
DIGIT_LOOKALIKES = str.maketrans("SOoIl|", "500111")


def shows_pid(text, pid):
    """Whether a process row's text "PID {pid} · {memory} MB", as far as OCR read it, shows `pid`.
    The memory figure may run into the id when OCR loses the "·", and the gap after "PID" may come
    back as a letter ("PIDS58")."""
    m = re.search(r"PID\s*([0-9SOoIl|]+)", text)
    if not m:
        return False
    read = m.group(1)
    candidates = [read.translate(DIGIT_LOOKALIKES)]
    if not read[0].isdigit():
        candidates.append(read[1:].translate(DIGIT_LOOKALIKES))
    return any(c.startswith(str(pid)) for c in candidates)


def visible_windows():
    out = run("xdotool", "search", "--onlyvisible", "--name", "").stdout.split()
    return {wid: geometry(wid) for wid in out}


# ---------------------------------------------------------------------------------------- journey

def journey(client, cmd_host, game_client, shots):
    with open(POINTS, encoding="utf-8") as f:
        table = json.load(f)
    os.makedirs(shots, exist_ok=True)
    for old in glob.glob(os.path.join(shots, "*.png")):
        os.remove(old)

    root = tempfile.mkdtemp(prefix="kestrel-journey-")
    scratch = os.path.join(root, "scratch")
    os.makedirs(scratch)
    proc = None
    log = None
    output = ""
    wid = None
    failure = None
    try:
        sandbox, demo_bin = make_sandbox(root, game_client)
        senv = sandbox_env(sandbox)
        base_env = dict(os.environ, **senv)
        base_env.setdefault("ASAN_OPTIONS", "detect_leaks=0")

        # A returning user: the last session worked with the older installation.
        installs, settings = command_host(cmd_host, base_env, ("scan_roblox_installs", {}), ("load_app_settings", {}))
        check(len(installs) == 2, f"the sandbox should hold two installations: {installs}")
        newer, older = sorted(installs, key=lambda i: i["modifiedEpoch"], reverse=True)
        settings["selectedInstallId"] = older["id"]
        command_host(cmd_host, base_env, ("save_app_settings", {"settings": settings}))
        data_dir = os.path.join(senv["APPDATA"], "KestrelClient")
        settings_file = os.path.join(data_dir, "settings.json")
        newer_flags = newer["clientSettingsPath"]
        older_flags_before = read_json(older["clientSettingsPath"])

        env = dict(base_env, PATH=demo_bin + os.pathsep + os.environ.get("PATH", ""),
                   # A game the test leaves behind ends on its own.
                   KESTREL_FAKE_CLIENT_LIFETIME="300")
        env.setdefault("GSETTINGS_BACKEND", "memory")
        log_path = os.path.join(root, "client.log")
        log = open(log_path, "wb")
        proc = subprocess.Popen(isolation_prefix() + [client], env=env, stdout=log, stderr=subprocess.STDOUT,
                                cwd=root)

        wid = wait_for("the window \"Kestrel Client\"", main_window, START_TIMEOUT, proc)
        g = wait_for("the window's first size", lambda: (lambda v: v if v and v[2:] == (1040, 660) else None)(geometry(wid)),
                     STEP_TIMEOUT, proc)
        check(list(g[2:]) == table["window"], f"the points were measured for {table['window']}, the window is {g[2:]}")
        screen = Screen(wid, g[:2], table, shots, scratch)
        run("xdotool", "windowfocus", "--sync", wid)

        # 1. The page has loaded what the program holds: the older installation is the target.
        say("start: waiting for the page's first full render")
        wait_text(screen, proc, "installRow", "the saved installation on the Overview",
                  lambda t: words(t, "Bloxstrap"), START_TIMEOUT)
        screen.keep("start")

        # 2. Pick the newer installation in the Target build list.
        say(f"pick {newer['source']} in the Target build list")
        before = set(visible_windows())
        screen.click("picker")
        popup = wait_for("the list of installations to open", lambda: next(
            ((w, gg) for w, gg in visible_windows().items() if w not in before and gg and gg[3] >= 2 * 16), None),
            STEP_TIMEOUT, proc)
        _, (px, py, pw, ph) = popup
        row = [i["id"] for i in installs].index(newer["id"])
        row_height = ph / len(installs)
        screen.click_at(px + pw // 2, int(py + row_height * (row + 0.5)))
        wait_for("settings.json to name the newer installation",
                 lambda: (read_json(settings_file) or {}).get("selectedInstallId") == newer["id"], STEP_TIMEOUT, proc)
        wait_text(screen, proc, "installRow", "the newer installation on the Overview",
                  lambda t: words(t, newer["source"]) and not words(t, older["source"]))
        screen.keep("installation-picked")

        # 3. Create a profile from the Overview's create row.
        say(f"create the profile {PROFILE_NAME!r}")
        packs_dir = os.path.join(data_dir, "packs")
        screen.click("newProfileName")
        screen.type(PROFILE_NAME)
        # The web engine applies typed keys on its own time: on a loaded machine a click sent
        # straight after them could arrive before the last word.
        wait_text(screen, proc, "newProfileName", "the typed name in the new profile's field",
                  lambda t: words(t, *PROFILE_NAME.split()))
        screen.click("createProfile")

        def created():
            for path in glob.glob(os.path.join(packs_dir, "*.json")):
                pack = read_json(path)
                if pack and pack.get("name") == PROFILE_NAME:
                    return pack
            return None
        pack = wait_for(f"the pack file of {PROFILE_NAME!r}", created, STEP_TIMEOUT, proc)
        check(pack["tag"] == "CUSTOM" and pack["flags"] == {"DFIntTaskSchedulerTargetFps": 240},
              f"the new profile is not a custom one at 240 FPS: {pack}")
        pack_file = os.path.join(packs_dir, pack["id"] + ".json")
        wait_for("settings.json to name the new profile",
                 lambda: (read_json(settings_file) or {}).get("selectedPackId") == pack["id"], STEP_TIMEOUT, proc)
        wait_text(screen, proc, "profile", "the new profile as the active one",
                  lambda t: words(t, *PROFILE_NAME.split()) and words(t, "240 FPS"))
        screen.keep("profile-created")

        # 4. Frame cap 360 on the ruler: the profile is saved with it.
        say("set the frame cap to 360")
        screen.click("ruler360")
        wait_for("the profile to be saved with 360 FPS",
                 lambda: ((read_json(pack_file) or {}).get("flags") or {}).get("DFIntTaskSchedulerTargetFps") == 360,
                 STEP_TIMEOUT, proc)
        wait_text(screen, proc, "frameTarget", "the read-out \"360 FPS\"", lambda t: words(t, "360 FPS"))
        screen.keep("frame-cap-360")

        # 5. Launch: the profile goes to the newer installation, then its game client starts.
        say("launch")
        check(not game_processes(sandbox), f"a game is running before the launch: {game_processes(sandbox)}")
        screen.click("launch")
        wait_for("the newer installation's ClientAppSettings.json to hold the profile",
                 lambda: read_json(newer_flags) == {"DFIntTaskSchedulerTargetFps": 360}, STEP_TIMEOUT, proc)
        games = wait_for("the game client's process", lambda: game_processes(newer["versionDir"]), STEP_TIMEOUT, proc)
        check(len(games) == 1, f"more than one game client started: {games}")
        check(read_json(older["clientSettingsPath"]) == older_flags_before,
              "the launch wrote the older installation's flag file")
        (game_pid, game_ns_pid), = games.items()
        say(f"  game client running, pid {game_pid} ({game_ns_pid} as the program sees it)")
        wait_text(screen, proc, "session", f"the badge \"LIVE · {GAME_NAME}\"",
                  lambda t: words(t, "LIVE") and words(t, *GAME_NAME.split()))
        screen.keep("live")

        # 6. Settings: the process row shows the game; its Close ends it.
        say("close the game from Settings")
        screen.click("settingsTab")
        wait_text(screen, proc, "processRow", f"the process row with PID {game_ns_pid}",
                  lambda t: shows_pid(t, game_ns_pid) and words(t, "MB"))
        screen.keep("settings-running")
        screen.click("closeGame")
        wait_for("the game client to end", lambda: game_pid not in game_processes(sandbox), STEP_TIMEOUT, proc)
        wait_text(screen, proc, "processRow", "the process row \"Not running\"", lambda t: words(t, "Not running"))
        screen.keep("settings-closed")

        # 7. Quit with the window's close button: the program ends by itself.
        say("quit with the close button")
        screen.click("closeWindow")
        deadline = time.monotonic() + STEP_TIMEOUT
        while proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
        check(proc.poll() is not None, f"kestrel_client still runs {STEP_TIMEOUT} s after its close button")
        check(proc.returncode == 0, f"kestrel_client ended with status {proc.returncode}")
        check(not game_processes(sandbox), f"a game client outlived the program: {game_processes(sandbox)}")
    except Failure as e:
        failure = Failure(f"{e}\nthe steps' screenshots are in {shots}; when the Overview or the Settings screen "
                          "was laid out anew, measure the click points again: node tests/desktop/journey_points.mjs")
        if wid is not None and proc is not None and proc.poll() is None:
            run("import", "-window", "root", os.path.join(shots, "failure.png"))
    finally:
        if proc is not None:
            stop(proc, 15)
        if log is not None:
            log.close()
            with open(log.name, "rb") as f:
                output = f.read().decode("utf-8", "replace")
        # Without a private process space a game the test started may still run.
        for pid in game_processes(root):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        shutil.rmtree(root, ignore_errors=True)
    verdict(failure, wid, output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--cmd-host", required=True)
    parser.add_argument("--game-client", required=True)
    parser.add_argument("--shots", required=True, help="folder for the screenshot of each step")
    args = parser.parse_args()
    paths = [os.path.abspath(p) for p in (args.client, args.cmd_host, args.game_client, args.shots)]
    for tool in ("xdotool", "import", "convert", "tesseract"):
        if not shutil.which(tool):
            print(f"FAILED: {tool} is needed (./kestrel deps)", file=sys.stderr)
            return 1
    started = time.monotonic()
    try:
        on_private_display(lambda: journey(*paths))
    except (Failure, DisplayError) as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    print(f"desktop journey passed in {time.monotonic() - started:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
