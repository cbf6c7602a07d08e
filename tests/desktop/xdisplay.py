"""A private Xvfb server for the desktop tests.

Xvfb chooses a free display number itself (-displayfd) and reports it once it accepts connections,
so tests started side by side never race for the same number or connect to each other's server.
"""
import contextlib
import os
import shutil
import subprocess

SCREEN = ["-screen", "0", "1600x1000x24"]


class DisplayError(Exception):
    pass


@contextlib.contextmanager
def private_display(timeout=30):
    """Starts Xvfb and yields its DISPLAY value; the server is stopped on leaving."""
    if not shutil.which("Xvfb"):
        raise DisplayError("Xvfb is needed when there is no display")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset"] + SCREEN,
                              pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    os.close(write_end)
    try:
        number = _read_display_number(read_end, server, timeout)
        yield f":{number}"
    finally:
        os.close(read_end)
        if server.poll() is None:
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()


def _read_display_number(fd, server, timeout):
    import select
    text = b""
    while not text.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            raise DisplayError(f"Xvfb did not report a display within {timeout} s")
        chunk = os.read(fd, 64)
        if not chunk:
            err = server.stderr.read().decode("utf-8", "replace") if server.poll() is not None else ""
            raise DisplayError("Xvfb ended before reporting a display" + (":\n" + err if err else ""))
        text += chunk
    return int(text.strip())


def run_with_display(argv, env=None):
    """Runs argv on the current display, or on a private Xvfb server when there is none."""
    env = dict(os.environ if env is None else env)
    if env.get("DISPLAY") or env.get("WAYLAND_DISPLAY"):
        return subprocess.call(argv, env=env)
    with private_display() as display:
        env["DISPLAY"] = display
        env.pop("XAUTHORITY", None)
        return subprocess.call(argv, env=env)
