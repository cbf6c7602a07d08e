#!/usr/bin/env python3
"""kestrel_cmd_host over its pipes: answers in request order, the settings round trip, rejections."""
import json
import os
import subprocess
import sys
import tempfile

host = sys.argv[1]
with tempfile.TemporaryDirectory() as tmp:
    env = dict(os.environ, APPDATA=os.path.join(tmp, "roaming"), LOCALAPPDATA=os.path.join(tmp, "local"))
    requests = [
        {"id": 1, "cmd": "load_app_settings", "args": {}},
        {"id": 2, "cmd": "save_app_settings", "args": {"settings": {"baseTheme": "midnight", "dlss5Intensity": 0.85}}},
        {"id": 3, "cmd": "no_such_command", "args": {}},
        {"id": 4, "cmd": "save_app_settings", "args": {}},
        {"id": 5, "cmd": "load_app_settings"},
    ]
    text = "".join(json.dumps(r) + "\n" for r in requests)
    out = subprocess.run([host], input=text, capture_output=True, text=True, env=env, timeout=60)
    answers = [json.loads(line) for line in out.stdout.splitlines()]
    failures = []

    def check(cond, what):
        if not cond:
            failures.append(what)

    check([a["id"] for a in answers] == [1, 2, 3, 4, 5], "answers in request order")
    keys = list(answers[0]["result"].keys())
    check(len(keys) == 29 and keys[0] == "targetMode" and keys[-1] == "discordApplicationId", "29 keys in order")
    check(answers[1]["ok"] and answers[1]["result"]["baseTheme"] == "midnight", "save answers the record")
    with open(os.path.join(tmp, "roaming", "KestrelClient", "settings.json"), encoding="utf-8") as f:
        saved = f.read()
    check(saved.startswith('{\n  "targetMode": "client_and_ixp",\n') and saved.endswith('"discordApplicationId": ""\n}'),
          "exact file layout")
    check('"dlss5Intensity": 0.85,' in saved and '"baseTheme": "midnight",' in saved, "values written")
    check(not answers[2]["ok"] and "no_such_command" in answers[2]["error"], "unknown command rejected")
    check(not answers[3]["ok"] and "settings" in answers[3]["error"], "missing argument rejected")
    check(answers[4]["result"]["baseTheme"] == "midnight", "settings read back")
    for f in failures:
        print("FAILED:", f)
    print(f"cmd_host: {0 if failures else 1} passed, {1 if failures else 0} failed")
    sys.exit(1 if failures else 0)
