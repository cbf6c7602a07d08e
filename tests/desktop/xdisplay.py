"""A private Xvfb server for the desktop tests.

Xvfb chooses a free display number itself (-displayfd) and reports it once it accepts connections,
so tests started side by side never race for the same number or connect to each other's server.
"""
import contextlib
import os
import select
import shutil
import subprocess
import tempfile

SCREEN = ["-screen", "0", "1600x1000x24"]


class DisplayError(Exception):
    pass


@contextlib.contextmanager
def private_display(timeout=30):
    """Starts Xvfb and yields its DISPLAY value; the server is stopped on leaving."""
    if not shutil.which("Xvfb"):
        raise DisplayError("Xvfb is needed when there is no display")
    read_end, write_end = os.pipe()
    # The server's messages go to a file: a pipe nobody reads could fill and stall the server.
    messages = tempfile.TemporaryFile()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset"] + SCREEN,
                              pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=messages)
    os.close(write_end)
    try:
        number = _read_display_number(read_end, server, messages, timeout)
        yield f":{number}"
    finally:
        os.close(read_end)
        stop(server, 10)
        messages.close()


def stop(proc, timeout):
    """Ends a child politely, and for good when it does not end within timeout seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def _read_display_number(fd, server, messages, timeout):
    text = b""
    while not text.endswith(b"\n"):
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            raise DisplayError(f"Xvfb did not report a display within {timeout} s")
        chunk = os.read(fd, 64)
        if not chunk:
            stop(server, 5)
            messages.seek(0)
            err = messages.read().decode("utf-8", "replace").strip()[-2000:]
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
