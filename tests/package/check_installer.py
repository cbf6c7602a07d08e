#!/usr/bin/env python3
"""Checks the Windows installer under Wine as a user would run it.

Runs the installer silently in a fresh Wine prefix: the program and the uninstaller land in the
local programs folder, the Start-menu shortcut and the Apps & Features entry exist, and the program
declares that it takes long paths. While a stand-in for the running program (a test program holding
the program's running mark, run from the installed program's file) runs, a silent upgrade and a
silent uninstall each exit with 2 and change nothing. Then runs the uninstaller silently: what was
installed is gone, with the web view's storage and the programs folder the installer made, and the
user's data folder is still there.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

APP = "Kestrel Client"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.kestrelforge.client"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


GAME_LINK_COMMAND = "HKCU\\Software\\Classes\\roblox-player\\shell\\open\\command"


def link_command(wine):
    return wine("reg", "query", GAME_LINK_COMMAND, "/ve").stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--installer", required=True)
    parser.add_argument("--stand-in", required=True, help="fake_companion.exe of the Windows build")
    args = parser.parse_args()

    prefix = tempfile.mkdtemp(prefix="kestrel-wine-")
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)

    def wine(*cmd, timeout=300):
        return subprocess.run(["wine", *cmd], env=env, capture_output=True, text=True, timeout=timeout)

    def unix_path(var):
        win = wine("cmd", "/c", "echo", f"%{var}%").stdout.strip()
        return subprocess.run(["winepath", "-u", win], env=env, capture_output=True, text=True).stdout.strip()

    def wine_path(unix):
        return subprocess.run(["winepath", "-w", unix], env=env, capture_output=True, text=True).stdout.strip()

    def uninstall_entry():
        return wine("reg", "query", UNINSTALL_KEY).stdout

    try:
        subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=300)
        local, roaming = unix_path("LOCALAPPDATA"), unix_path("APPDATA")
        data = os.path.join(roaming, "KestrelClient")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "settings.json"), "w") as f:
            f.write('{"openGameLinks": true}')

        r = wine(args.installer, "/S")
        if r.returncode != 0:
            fail(f"the installer exited with {r.returncode}: {r.stderr}")
        home = os.path.join(local, "Programs", APP)
        # The driver probe goes beside the program, where the diagnostics look for it.
        for name in ("kestrel_client.exe", "WebView2Loader.dll", "kestrel_driver_probe.exe", "uninstall.exe"):
            if not os.path.isfile(os.path.join(home, name)):
                fail(f"{name} is not in {home}")
        shortcut = os.path.join(roaming, "Microsoft", "Windows", "Start Menu", "Programs", f"{APP}.lnk")
        if not os.path.isfile(shortcut):
            fail(f"no Start-menu shortcut at {shortcut}")
        entry = uninstall_entry()
        for value in ("DisplayName", APP, "UninstallString", "1.0.0"):
            if value not in entry:
                fail(f"the Apps & Features entry lacks {value}:\n{entry}")
        print("installed: " + ", ".join(sorted(os.listdir(home))))
        program = os.path.join(home, "kestrel_client.exe")
        with open(program, "rb") as f:
            if b">true</longPathAware>" not in f.read():
                fail("the program's manifest does not declare long-path awareness")

        # The program runs: nothing is replaced or removed, and no version is recorded.
        with open(program, "rb") as f:
            installed_bytes = f.read()
        shutil.copyfile(args.stand_in, program)
        with open(program, "rb") as f:
            running_bytes = f.read()
        wine("reg", "add", UNINSTALL_KEY, "/v", "DisplayVersion", "/d", "0.9.0", "/f")
        webview = os.path.join(local, "com.kestrelforge.client")
        os.makedirs(os.path.join(webview, "EBWebView"), exist_ok=True)
        records = tempfile.mkdtemp(prefix="kestrel-stand-in-")
        stand_in_env = dict(env, KESTREL_COMPANION_HOLD_MUTEX="KestrelClient.Running",
                            KESTREL_COMPANION_RECORD=wine_path(records))
        running = subprocess.Popen(["wine", program], env=stand_in_env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # The stand-in takes the mark before it leaves its record.
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and not any(n.isdigit() for n in os.listdir(records)):
                time.sleep(0.5)
            if not any(n.isdigit() for n in os.listdir(records)):
                fail("the stand-in for the running program did not start")
            r = wine(args.installer, "/S")
            if r.returncode != 2:
                fail(f"an upgrade while the program runs exited with {r.returncode}, not 2")
            # _?= keeps the uninstaller in place, so its own exit code is the one seen. It takes the
            # rest of the command line unquoted, which only a batch file passes on as written.
            batch = os.path.join(records, "uninstall.cmd")
            with open(batch, "w") as f:
                f.write(f'@"{wine_path(os.path.join(home, "uninstall.exe"))}" /S _?={wine_path(home)}\r\n'
                        "@exit /b %errorlevel%\r\n")
            r = wine("cmd", "/c", wine_path(batch))
            if r.returncode != 2:
                fail(f"an uninstall while the program runs exited with {r.returncode}, not 2: {r.stdout} {r.stderr}")
            with open(program, "rb") as f:
                if f.read() != running_bytes:
                    fail("the running program's file was replaced")
            for name in ("WebView2Loader.dll", "uninstall.exe"):
                if not os.path.isfile(os.path.join(home, name)):
                    fail(f"{name} went while the program ran")
            if not os.path.isfile(shortcut) or "0.9.0" not in uninstall_entry():
                fail(f"the shortcut or the entry changed while the program ran:\n{uninstall_entry()}")
        finally:
            running.kill()
            running.wait()
            wine("taskkill", "/f", "/im", "kestrel_client.exe")
            shutil.rmtree(records, ignore_errors=True)
        print("PASS: an upgrade and an uninstall while the program runs change nothing")
        with open(program, "wb") as f:
            f.write(installed_bytes)

        # The game's own link registration; the program, started with the choice on, takes the
        # links (then stops: Wine has no web view), and the uninstaller gives them back.
        game_command = '"C:\\game\\RobloxPlayerBeta.exe" %1'
        wine("reg", "add", GAME_LINK_COMMAND, "/ve", "/d", game_command, "/f")
        wine(os.path.join(home, "kestrel_client.exe"))
        if "kestrel_client.exe" not in link_command(wine):
            fail(f"a start with game links chosen did not take them:\n{link_command(wine)}")

        r = wine(os.path.join(home, "uninstall.exe"), "/S")
        # The uninstaller runs a copy of itself from the temporary folder and returns at once.
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and (os.path.exists(home) or os.path.exists(shortcut)):
            time.sleep(0.5)
        if os.path.exists(home):
            fail(f"{home} is still there after uninstalling: {os.listdir(home)}")
        if os.path.exists(shortcut):
            fail("the Start-menu shortcut is still there after uninstalling")
        if "DisplayName" in uninstall_entry():
            fail("the Apps & Features entry is still there after uninstalling")
        if not os.path.isfile(os.path.join(data, "settings.json")):
            fail("uninstalling removed the user's data folder")
        if os.path.exists(webview):
            fail(f"the web view's storage {webview} is still there after uninstalling")
        if os.path.exists(os.path.join(local, "Programs")):
            fail("the programs folder the installer made is still there after uninstalling")
        if game_command not in link_command(wine):
            fail(f"uninstalling did not give the game its links back:\n{link_command(wine)}")
        if wine("reg", "query", "HKCU\\Software\\Classes\\roblox").returncode == 0:
            fail("uninstalling left the roblox: link registered")
        print("PASS: the installer installs per user and the uninstaller leaves the data folder")
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    main()
