#!/usr/bin/env python3
"""The command host ends cleanly while region lookups are still under way.

Each run asks for the activity once, which starts a lookup of the log's public server address,
and then closes its input at once. Half of the runs send the lookup to a loopback server that
accepts and never answers, so the lookup is surely inside the network library when the program
exits; the other half use the build's own host, which this machine may or may not reach. Every
run must exit with status 0, without a sanitizer or crash report, and within a generous bound.
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading

host = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 12

LOG = (
    "2025-06-01T19:45:13.100Z,3.100000,3f2a,6 [FLog::Output] ! Joining game "
    "'3b9f2c4e-8d1a-4f6b-9e27-5c0a7d3e1f84' place 2753915549 at 10.72.5.19\n"
    "2025-06-01T19:45:13.377Z,3.377604,3f2a,6 [FLog::Network] UDMUX Address = 128.116.45.210, "
    "Port = 61034 | RCC Server Address = 10.72.5.19, Port = 50211\n"
)


def stalling_server():
    """Accepts up to `runs` connections on 127.0.0.1 and holds them open without answering."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    listener.settimeout(1.0)
    held = []
    stop = threading.Event()

    def serve():
        while not stop.is_set() and len(held) < runs:
            try:
                conn, _ = listener.accept()
                held.append(conn)
            except socket.timeout:
                pass

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()

    def close():
        stop.set()
        thread.join(5)
        for c in held:
            c.close()
        listener.close()

    return listener.getsockname()[1], close


port, close_server = stalling_server()
failures = []
try:
    with tempfile.TemporaryDirectory() as tmp:
        logs = os.path.join(tmp, "local", "Roblox", "logs")
        os.makedirs(logs)
        with open(os.path.join(logs, "0.599.0_20250601T194510Z_Player_3F2A1_last.log"), "w") as f:
            f.write(LOG)
        request = json.dumps({"id": 1, "cmd": "get_roblox_activity", "args": {}}) + "\n"
        for i in range(runs):
            env = dict(os.environ, APPDATA=os.path.join(tmp, "roaming"), LOCALAPPDATA=os.path.join(tmp, "local"))
            if i % 2 == 0:
                env["KESTREL_TEST_GEO_HOST"] = f"127.0.0.1:{port}"
            try:
                out = subprocess.run([host], input=request, capture_output=True, text=True, env=env, timeout=60)
            except subprocess.TimeoutExpired:
                failures.append(f"run {i}: still running after 60 s")
                continue
            answer = json.loads(out.stdout.splitlines()[0]) if out.stdout else {}
            if not answer.get("ok") or answer["result"].get("serverIp") != "128.116.45.210":
                failures.append(f"run {i}: unexpected answer {out.stdout!r}")
            if out.returncode != 0 or "ERROR" in out.stderr or "runtime error" in out.stderr:
                failures.append(f"run {i}: exit status {out.returncode}, stderr {out.stderr[-2000:]!r}")
finally:
    close_server()

for f in failures:
    print("FAILED:", f)
print(f"exit_test: {runs - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
