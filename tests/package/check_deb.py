#!/usr/bin/env python3
"""Checks the Debian package as a user would get it.

Unpacks it into a throw-away root, checks that it holds the program, its helper module, its driver
probe, its desktop entry, AppStream metadata and icons and no test tool; checks that every library
the program, the helper and the probe link directly, and every one the program loads by name when
first needed, comes from a package its control file depends on; validates the desktop entry and the
AppStream file; runs the installed program's diagnostics report, whose driver checks must be
answered by the installed probe; then starts the installed program under Xvfb (the desktop smoke
test) and sees its window.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

APP_ID = "com.kestrelforge.client"
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
HELPER = "usr/lib/kestrel-client/web-extensions/libkestrel_page_process.so"
# The program the diagnostics' driver checks run in, found from the program's own file.
PROBE = "usr/lib/kestrel-client/kestrel_driver_probe"
# What a player's machine needs for the window: WebKitGTK, GTK and libcurl at least (OpenSSL comes
# with libcurl; the program does not use it itself).
MUST_DEPEND = [r"libwebkit2gtk-4\.1", r"libgtk-3", r"libcurl"]
# Libraries the program loads by their versioned names when it first needs them instead of linking
# them (libcurl: at the first download or lookup). dpkg-shlibdeps cannot see them, so each must
# come from a dependency declared by hand, and must not be linked after all.
LOADED_WHEN_NEEDED = ["libcurl.so.4"]


def run(*cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=kw.pop("timeout", 120), **kw)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def depends_of(deb):
    text = run("dpkg-deb", "-f", deb, "Depends").stdout
    return {re.split(r"[\s(]", part.strip())[0] for alt in text.split(",") for part in alt.split("|") if part.strip()}


def needed_libraries(binary):
    out = run("objdump", "-p", binary).stdout
    return re.findall(r"^\s*NEEDED\s+(\S+)", out, re.M)


def resolved_paths(binary):
    paths = {}
    for line in run("ldd", binary).stdout.splitlines():
        m = re.match(r"\s*(\S+) => (\S+)", line)
        if m:
            paths[m.group(1)] = m.group(2)
        else:
            # The dynamic loader is listed by its path alone.
            m = re.match(r"\s*(/\S+) \(", line)
            if m:
                paths[os.path.basename(m.group(1))] = m.group(1)
    return paths


def system_library_path(soname):
    """Where the dynamic loader finds a library by its versioned name on this machine."""
    for line in run("ldconfig", "-p").stdout.splitlines():
        m = re.match(r"\s*(\S+) \(libc6,x86-64[^)]*\) => (\S+)", line)
        if m and m.group(1) == soname:
            return m.group(2)
    return None


def owning_package(path):
    out = run("dpkg", "-S", os.path.realpath(path)).stdout or run("dpkg", "-S", path).stdout
    return out.split(":", 1)[0].strip() if out else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    parser.add_argument("--smoke", required=True, help="tests/desktop/smoke.py")
    parser.add_argument("--shot", required=True)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="kestrel-deb-")
    try:
        r = run("dpkg-deb", "-x", args.deb, root)
        if r.returncode != 0:
            fail("dpkg-deb -x: " + r.stderr)
        files = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)
        print("package holds:\n  " + "\n  ".join(files))
        program = os.path.join(root, "usr/bin/kestrel_client")
        # The window's helper module, which the web engine loads into the page's process.
        helper = os.path.join(root, HELPER)
        probe = os.path.join(root, PROBE)
        expected = ["usr/bin/kestrel_client", HELPER, PROBE, f"usr/share/applications/{APP_ID}.desktop",
                    f"usr/share/metainfo/{APP_ID}.metainfo.xml"]
        expected += [f"usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in ICON_SIZES]
        missing = [f for f in expected if f not in files]
        if missing:
            fail("missing from the package: " + ", ".join(missing))
        extra = [f for f in files if f not in expected]
        if extra:
            fail("the package holds more than the program, its helper module, its driver probe and its desktop files: "
                 + ", ".join(extra))
        for s in ICON_SIZES:
            size = run("identify", "-format", "%wx%h", os.path.join(root, f"usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png")).stdout
            if size != f"{s}x{s}":
                fail(f"icon {s}x{s} is {size}")

        depends = depends_of(args.deb)
        print("Depends: " + ", ".join(sorted(depends)))
        for pattern in MUST_DEPEND:
            if not any(re.match(pattern, d) for d in depends):
                fail(f"no dependency matching {pattern}")
        for binary in (program, helper, probe):
            paths = resolved_paths(binary)
            for lib in needed_libraries(binary):
                path = paths.get(lib)
                if not path:
                    fail(f"{lib} does not resolve on this machine")
                package = owning_package(path)
                if package is None:
                    fail(f"no package owns {path}")
                if package.split(":")[0] not in depends:
                    fail(f"{lib} comes from {package}, which the package does not depend on")
        print("every directly linked library of the program, its helper and its probe comes from a declared dependency")
        with open(program, "rb") as f:
            image = f.read()
        needed = needed_libraries(program)
        for soname in LOADED_WHEN_NEEDED:
            if soname.encode() + b"\0" not in image:
                fail(f"the program no longer names {soname}: the list of libraries it loads is out of date")
            if soname in needed:
                fail(f"{soname} is linked, not loaded when first needed")
            path = system_library_path(soname)
            if not path:
                fail(f"{soname} is not installed on this machine")
            package = owning_package(path)
            if package is None or package.split(":")[0] not in depends:
                fail(f"{soname} (loaded when needed) comes from {package}, which the package does not depend on")
        print("every library loaded when needed comes from a declared dependency: " + ", ".join(LOADED_WHEN_NEEDED))

        for cmd in (["desktop-file-validate", os.path.join(root, f"usr/share/applications/{APP_ID}.desktop")],
                    ["appstreamcli", "validate", "--no-net", os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")]):
            r = run(*cmd)
            print(" ".join(os.path.basename(c) for c in cmd[:2]) + ": " + (r.stdout + r.stderr).strip())
            if r.returncode != 0:
                fail(f"{cmd[0]} refused the file")

        # The report of the installed program, in a data folder of its own: its driver checks are
        # answered by the installed probe (a probe it cannot find or start says so on those lines).
        data = os.path.join(root, "diagnose-data")
        os.makedirs(data)
        env = dict(os.environ, APPDATA=data)
        env.pop("DISPLAY", None)
        r = run(program, "--diagnose", env=env, timeout=200)
        renderer = [line for line in r.stdout.splitlines() if "Web engine renderer" in line]
        print("installed diagnostics: " + (renderer[0].strip() if renderer else "(no renderer line)"))
        if r.returncode != 0 or not renderer:
            fail(f"kestrel_client --diagnose exited with {r.returncode}: {r.stdout[-2000:]}{r.stderr[-2000:]}")
        if any(t in r.stdout for t in ("the check could not start", "the check ended", "the check stopped")):
            fail("the installed program's driver checks were not answered by its probe:\n" + r.stdout)

        r = subprocess.run([sys.executable, args.smoke, "--client", program, "--shot", args.shot], timeout=400)
        if r.returncode != 0:
            fail("the installed program did not show its window")
        print("PASS: the Debian package installs a working program")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
