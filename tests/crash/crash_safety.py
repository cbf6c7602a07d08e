#!/usr/bin/env python3
"""Kills the command host (SIGKILL) at random points in the middle of each kind of write.

    crash_safety.py HOST_BIN_DIR [--rounds N] [--seed S] [--kinds a,b]

HOST_BIN_DIR holds kestrel_cmd_host and fake_game_client (the demo sandbox's game client).

For every kind of write, each round:
  1. brings the sandbox to a known state with commands that run to completion, and takes a
     picture of every file the write may touch (the "old" state);
  2. starts the host, sends the write, and kills the host: in odd rounds after a random delay
     between nothing and a little more than the write takes when it runs to the end; in even
     rounds a random moment (0 to 30 ms) after the first change to the files is seen, since the
     bytes reach the files only at the end of a command that first decodes its arguments;
  3. takes a picture of the files as the kill left them;
  4. runs the same write again to completion in a new host: it must succeed (the next command
     works) and gives the "new" state; no temporary file of ours may be left in the folders;
  5. checks that every file the kill left was whole: byte for byte its old content or its new
     content (or absent, where it was absent in one of them).

Prints the rounds per kind and the kills that landed before, during and after the write, and a
closing line "N passed, N failed".
"""
import argparse
import base64
import hashlib
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MAKE_DEMO = os.path.join(ROOT, "tests", "tools", "make_demo.sh")
CATEGORIES = ["Fonts", "Skyboxes", "Cursors", "Textures", "Sounds", "Interface"]
MIB = 1024 * 1024


class Host:
    """One kestrel_cmd_host process with the sandbox's environment."""

    def __init__(self, exe, env):
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.next_id = 1

    def send(self, cmd, args):
        line = json.dumps({"id": self.next_id, "cmd": cmd, "args": args}) + "\n"
        self.next_id += 1
        self.proc.stdin.write(line.encode())
        self.proc.stdin.flush()

    def answer(self):
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("the host ended without answering")
        return json.loads(line)

    def call(self, cmd, args):
        self.send(cmd, args)
        return self.answer()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(30)
        for f in (self.proc.stdin, self.proc.stdout):
            try:
                f.close()
            except OSError:
                pass

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        self.proc.wait(60)
        self.proc.stdout.close()


def picture(roots, normalize=None):
    """Every file below the roots: path -> sha256 of its bytes (after `normalize`, if given)."""
    out = {}
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                p = os.path.join(folder, name)
                try:
                    with open(p, "rb") as f:
                        data = f.read()
                except OSError:
                    out[p] = "unreadable"
                    continue
                out[p] = hashlib.sha256(normalize(data) if normalize else data).hexdigest()
    return out


def stat_picture(roots):
    """Every file below the roots: path -> (size, modification time); cheap enough to poll."""
    out = {}
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                p = os.path.join(folder, name)
                try:
                    st = os.stat(p)
                    out[p] = (st.st_size, st.st_mtime_ns)
                except OSError:
                    pass
    return out


def wait_for_first_change(roots, before, limit):
    """Polls until a file below the roots appears, goes or changes; False after `limit` seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if stat_picture(roots) != before:
            return True
        time.sleep(0.0005)
    return False


def without_stamp(data):
    """A pack file with its save time taken out (each save stamps the time); a file cut short
    does not parse and stays as it is."""
    try:
        record = json.loads(data)
        record.pop("updatedAt", None)
        return json.dumps(record).encode()
    except ValueError:
        return data


def is_temp(path):
    """Whether a file is one of the program's own temporary files: ".{name}.kestrel-tmp-{pid}-{n}"."""
    name = os.path.basename(path)
    if not name.startswith("."):
        return False
    head, sep, tail = name.rpartition(".kestrel-tmp-")
    if not sep or len(head) < 2:
        return False
    parts = tail.split("-")
    return len(parts) == 2 and all(p.isdigit() for p in parts)


def noise(n, seed):
    return random.Random(seed).randbytes(n)


def b64(data):
    return base64.b64encode(data).decode()


class Kind:
    """One kind of write: how to reach the state before it, its command, and what it touches."""

    def __init__(self, name, command, prepare, roots, ignore=(), normalize=None):
        self.name, self.command, self.prepare, self.roots = name, command, prepare, roots
        self.ignore, self.normalize = ignore, normalize


def make_kinds(box):
    data = box["data"]
    version = box["version"]
    ixp = box["ixp"]

    def flag_map(variant, count):
        return {f"FFlagCrashSafety{variant}{i:06d}": (i if variant == "A" else f"value-{i}") for i in range(count)}

    def settings(variant):
        return {"baseTheme": "graphite" if variant == "A" else "midnight",
                "customInstallDirs": [f"C:\\Games\\{variant}{i}" for i in range(20000)]}

    def pack(variant):
        return {"id": "crash-pack", "name": f"Crash {variant}", "tag": "", "description": variant * 64,
                "flags": flag_map(variant, 60000), "updatedAt": 0}

    def library(host, variant):
        # Each category holds a different file set per variant, large enough for kills to land mid-copy.
        files = {
            "Fonts": [("custom.ttf", 2 * MIB)],
            "Cursors": [("ArrowCursor.png", MIB)],
            "Textures": [("ui/TopBar.png", 2 * MIB), ("big/one.png", 2 * MIB)],
            "Sounds": [("ouch.ogg", 2 * MIB)],
            "Interface": [("icons/health.png", MIB)],
            "Skyboxes": [(f"sky512_{face}.tex", MIB // 2) for face in ("ft", "bk", "lf", "rt", "up", "dn")],
        }
        for category, entries in files.items():
            for i, (rel, size) in enumerate(entries):
                data = noise(size, f"{variant}-{category}-{i}")
                if rel.endswith(".ogg"):
                    data = b"OggS" + data[4:]  # the library takes only OGG audio under an .ogg name
                r = host.call("save_mod_bytes", {"category": category, "relPath": rel,
                                                 "dataBase64": b64(data),
                                                 "replaceCategory": i == 0})
                assert r["ok"], r

    deploy_args = {"versionDir": version, "enabledCategories": CATEGORIES}

    return [
        Kind("save_app_settings", lambda v: ("save_app_settings", {"settings": settings(v)}),
             None, [data], ignore=("mods", "backups", "packs")),
        Kind("save_flag_pack", lambda v: ("save_flag_pack", {"pack": pack(v)}), None, [os.path.join(data, "packs")],
             normalize=without_stamp),
        Kind("apply_flag_pack", lambda v: ("apply_flag_pack", {"versionDir": version, "flags": flag_map(v, 60000),
                                                               "targetMode": "client_and_ixp", "lockReadonly": v == "B"}),
             None, [os.path.join(version, "ClientSettings"), os.path.dirname(ixp)]),
        Kind("save_mod_bytes", lambda v: ("save_mod_bytes", {"category": "Textures", "relPath": "crash/big.png",
                                                             "dataBase64": b64(noise(8 * MIB, v)),
                                                             "replaceCategory": False}),
             None, [os.path.join(data, "mods", "Textures")]),
        Kind("save_dds_rgba", lambda v: ("save_dds_rgba", {"category": "Skyboxes", "relPath": "crash/sky.tex",
                                                           "width": 1024, "height": 1024,
                                                           "rgbaBase64": b64(noise(4 * MIB, v)),
                                                           "previewPngBase64": b64(noise(MIB, v + "p"))}),
             None, [os.path.join(data, "mods", "Skyboxes"), os.path.join(data, "mods", ".previews")]),
        Kind("deploy_mods", lambda v: ("deploy_mods", deploy_args), library,
             [version, os.path.join(data, "backups", "stock_assets")]),
        Kind("restore_stock_assets", lambda v: ("restore_stock_assets", {"versionDir": version}),
             lambda host, v: (library(host, v), host.call("deploy_mods", deploy_args)),
             [version, os.path.join(data, "backups", "stock_assets")]),
    ]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--kinds", default="")
    opts = ap.parse_args()
    seed = opts.seed if opts.seed is not None else random.SystemRandom().randrange(1 << 30)
    rng = random.Random(seed)
    opts.bin = os.path.abspath(opts.bin)
    exe = os.path.join(opts.bin, "kestrel_cmd_host")
    print(f"crash_safety: seed {seed}, {opts.rounds} rounds per kind", flush=True)

    failures = []
    passed = 0
    with tempfile.TemporaryDirectory(prefix="kestrel-crash-") as tmp:
        # The demo sandbox: installations with stock content files, an IXP cache.
        tool_bin = os.path.join(tmp, "bin")
        os.makedirs(tool_bin)
        os.symlink(os.path.join(opts.bin, "fake_game_client"), os.path.join(tool_bin, "fake_game_client"))
        template = os.path.join(tmp, "template")
        subprocess.run([MAKE_DEMO, template, tool_bin], check=True, stdout=subprocess.DEVNULL)

        for kind_index in range(7):
            sandbox = os.path.join(tmp, f"box{kind_index}")
            shutil.copytree(template, sandbox, symlinks=True)
            local = os.path.join(sandbox, "AppData", "Local")
            env = dict(os.environ, APPDATA=os.path.join(sandbox, "AppData", "Roaming"), LOCALAPPDATA=local,
                       ASAN_OPTIONS="detect_leaks=0")
            versions = os.path.join(local, "Roblox", "Versions")
            box = {"data": os.path.join(sandbox, "AppData", "Roaming", "KestrelClient"),
                   "version": os.path.join(versions, sorted(os.listdir(versions))[0]),
                   "ixp": os.path.join(local, "Roblox", "ClientSettings", "IxpSettings.json")}
            kind = make_kinds(box)[kind_index]
            if opts.kinds and kind.name not in opts.kinds.split(","):
                continue

            def complete(variant, prepare=True):
                host = Host(exe, env)
                try:
                    if prepare and kind.prepare:
                        kind.prepare(host, variant)
                    cmd, args = kind.command(variant)
                    start = time.monotonic()
                    answer = host.call(cmd, args)
                    return answer, time.monotonic() - start
                finally:
                    host.close()

            def roots_picture():
                pic = picture(kind.roots, kind.normalize)
                return {p: h for p, h in pic.items()
                        if not any(os.sep + i + os.sep in p[len(box["data"]):] for i in kind.ignore)}

            # A first complete run: the write's own duration, and a state to start from.
            answer, duration = complete("A")
            if not answer["ok"]:
                failures.append(f"{kind.name}: the write fails even without a kill: {answer}")
                continue
            landed = {"before": 0, "during": 0, "after": 0}
            for rnd in range(opts.rounds):
                variant = "B" if rnd % 2 == 0 else "A"
                host = Host(exe, env)
                try:
                    if kind.prepare:
                        kind.prepare(host, variant)
                    old = roots_picture()
                    cmd, args = kind.command(variant)
                    watch = rnd % 2 == 0
                    before = stat_picture(kind.roots) if watch else None
                    sent = time.monotonic()
                    host.send(cmd, args)
                    if watch:
                        wait_for_first_change(kind.roots, before, duration * 3 + 10)
                        time.sleep(rng.uniform(0, 0.03))
                    else:
                        time.sleep(rng.uniform(0, duration * 1.2))
                    delay = time.monotonic() - sent
                finally:
                    host.kill()
                killed = roots_picture()
                answer, _ = complete(variant, prepare=False)
                new = roots_picture()
                what = f"{kind.name} round {rnd} (kill after {delay * 1000:.0f} ms)"
                if not answer["ok"]:
                    failures.append(f"{what}: the next write failed: {answer.get('error')}")
                    continue
                leftovers = [p for p in new if is_temp(p)]
                if leftovers:
                    failures.append(f"{what}: temporary files left after the next write: {leftovers[:3]}")
                broken = [p for p, h in killed.items() if not is_temp(p) and h != old.get(p) and h != new.get(p)]
                if broken:
                    failures.append(f"{what}: files neither old nor new: {broken[:3]}")
                else:
                    passed += 1
                changed = [p for p in killed if not is_temp(p) and killed.get(p) != old.get(p)]
                if not changed and not any(p not in killed for p in old):
                    landed["before"] += 1
                elif all(killed.get(p) == new.get(p) for p in set(killed) | set(new) if not is_temp(p)):
                    landed["after"] += 1
                else:
                    landed["during"] += 1
            print(f"  {kind.name}: {opts.rounds} rounds, write takes {duration * 1000:.0f} ms; "
                  f"kills that found the files untouched {landed['before']}, partly written {landed['during']}, "
                  f"fully written {landed['after']}", flush=True)

    for f in failures:
        print("FAILED:", f)
    print(f"crash_safety: {passed} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
