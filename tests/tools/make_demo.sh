#!/usr/bin/env bash
# Builds the demo sandbox that `./kestrel demo` runs the app against:
#   make_demo.sh SANDBOX BIN_DIR
#
# SANDBOX/AppData/Local    LOCALAPPDATA: two installations of the game (the game's own
#                          Roblox/Versions/version-… and a Bloxstrap/Versions/version-…), each with
#                          the simulated game client as RobloxPlayerBeta.exe, stock content files,
#                          a ClientAppSettings.json; the shared IxpSettings.json; and the player logs
#                          of a few days of earlier, finished sessions.
# SANDBOX/AppData/Roaming  APPDATA: a fresh data folder holding only the cache of the names and
#                          icons of the games in those logs.
# BIN_DIR/demo-bin         put first on PATH by the demo: an xdg-open that hands roblox:// links
#                          to the simulated client, as the game's registered handler would.
#
# The sandbox is created from scratch when it is missing or incomplete; an existing one keeps
# what the app did to it (packs, mods, written flags) and only gets the current simulated client.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: make_demo.sh SANDBOX BIN_DIR" >&2
  exit 2
fi
sandbox="$1"
bin="$2"
client="$bin/fake_game_client"
if [ ! -x "$client" ]; then
  echo "make_demo.sh: $client is missing; build the fake_game_client target first" >&2
  exit 1
fi
case "$sandbox" in
  "" | "/" | "$HOME") echo "make_demo.sh: refusing to use '$sandbox' as the sandbox" >&2; exit 2 ;;
esac

local_dir="$sandbox/AppData/Local"
roblox_version="$local_dir/Roblox/Versions/version-2a5b8c1d9e0f4a37"
bloxstrap_version="$local_dir/Bloxstrap/Versions/version-6c1e0f3b7a9d2e58"
# Newest first in the app: the game's own copy was updated after the Bloxstrap one.
roblox_time="2025-06-02 18:30:00 UTC"
bloxstrap_time="2025-05-20 09:15:00 UTC"

# A small valid PNG of one colour (width, height, r, g, b).
png() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
path, w, h, r, g, b = sys.argv[1], *map(int, sys.argv[2:])
def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
rows = b"".join(b"\x00" + bytes([r, g, b, 255]) * w for _ in range(h))
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
}

font_family() {  # file, family name, regular font file, bold font file
  cat >"$1" <<EOF
{
  "name": "$2",
  "faces": [
    {
      "name": "Regular",
      "weight": 400,
      "style": "normal",
      "assetId": "rbxasset://fonts/$3"
    },
    {
      "name": "Bold",
      "weight": 700,
      "style": "normal",
      "assetId": "rbxasset://fonts/$4"
    }
  ]
}
EOF
}

# One version folder with the stock files that mods replace.
make_version() {  # folder, ClientAppSettings.json text, fake_session.txt text
  local v="$1"
  mkdir -p "$v/ClientSettings" "$v/content/fonts/families" "$v/content/sounds" \
    "$v/content/textures/Cursors/KeyboardMouse" "$v/content/textures/ui" "$v/PlatformContent/pc/textures/sky"
  printf '%s' "$2" >"$v/ClientSettings/ClientAppSettings.json"
  printf '%s\n' "$3" >"$v/fake_session.txt"
  font_family "$v/content/fonts/families/SourceSansPro.json" "Source Sans Pro" \
    SourceSansPro-Regular.ttf SourceSansPro-Bold.ttf
  font_family "$v/content/fonts/families/GothamSSm.json" "Gotham SSm" GothamSSm-Book.otf GothamSSm-Bold.otf
  for f in SourceSansPro-Regular.ttf SourceSansPro-Bold.ttf GothamSSm-Book.otf GothamSSm-Bold.otf; do
    printf 'stock font %s\n' "$f" >"$v/content/fonts/$f"
  done
  printf 'OggS stock sound: ouch\n' >"$v/content/sounds/ouch.ogg"
  png "$v/content/textures/Cursors/KeyboardMouse/ArrowCursor.png" 16 16 255 255 255
  png "$v/content/textures/Cursors/KeyboardMouse/ArrowFarCursor.png" 16 16 200 200 200
  png "$v/content/textures/Cursors/KeyboardMouse/IBeamCursor.png" 8 16 255 255 255
  png "$v/content/textures/ui/TopBar.png" 32 8 40 40 48
  for face in ft bk lf rt up dn; do
    printf 'DDS stock sky %s\n' "$face" >"$v/PlatformContent/pc/textures/sky/sky512_$face.tex"
  done
}

install_client() {  # version folder, time
  cp "$client" "$1/RobloxPlayerBeta.exe"
  chmod 755 "$1/RobloxPlayerBeta.exe"
  touch -d "$2" "$1/RobloxPlayerBeta.exe"
}

if [ ! -f "$sandbox/.complete" ]; then
  rm -rf "$sandbox"
  mkdir -p "$sandbox/AppData/Roaming" "$local_dir/Roblox/ClientSettings" "$local_dir/Roblox/logs"

  make_version "$roblox_version" '{
  "DFIntTaskSchedulerTargetFps": 144,
  "FFlagHandleAltEnterFullscreenManually": "False",
  "FFlagDebugForceFutureIsBrightPhase3": "True",
  "DFIntDebugFRMQualityLevelOverride": 3
}' 'place=2753915549
universe=994732206
job=3b9f2c4e-8d1a-4f6b-9e27-5c0a7d3e1f84
server=128.116.102.3
port=56137
lifetime=3600'

  make_version "$bloxstrap_version" '{
  "FFlagDisablePostFx": "True"
}' 'place=6872265039
universe=2619619496
job=9d4e1a7b-2c6f-4e80-b315-7f8a2d6c0e59
server=128.116.22.51
port=49813
lifetime=3600'

  cat >"$local_dir/Roblox/ClientSettings/IxpSettings.json" <<'EOF'
{
  "FFlagEnableInGameMenuChromeABTest4": true,
  "FIntEmotesMenuVariant": 2,
  "FFlagLuaAppUseUIBloxColorPalettes1": false
}
EOF

  # An earlier session that ended: Arsenal, left through the menu.
  log="$local_dir/Roblox/logs/0.599.0.5990612_20250601T194510Z_Player_3F2A1_last.log"
  cat >"$log" <<'EOF'
2025-06-01T19:45:10.412Z,0.412031,3f2a,6 [FLog::Output] RobloxPlayerBeta 0.599.0.5990612 starting
2025-06-01T19:45:10.518Z,0.518442,3f2a,6 [FLog::ClientSettings] Denied local configuration for: FFlagDebugForceFutureIsBrightPhase3
2025-06-01T19:45:12.903Z,2.903118,3f2a,6 [FLog::Output] ! Joining game 'e41c7a92-5b3d-4f08-a6e1-92d0c38b7f15' place 286090429 at 128.116.45.210
2025-06-01T19:45:13.377Z,3.377604,3f2a,6 [FLog::Network] UDMUX Address = 128.116.45.210, Port = 61034 | RCC Server Address = 10.72.5.19, Port = 50211
2025-06-01T19:45:14.651Z,4.651287,3f2a,6 [FLog::GameJoinLoadTime] Report game_join_loadtime: placeid:286090429, visitid:0, userid:0, universeid:111958650, joinTime:1.748, dataModelTime:0.911
2025-06-01T20:44:58.220Z,3588.220913,3f2a,6 [FLog::Network] Client:Disconnect 10.72.5.19|50211
2025-06-01T20:44:58.301Z,3588.301554,3f2a,6 [FLog::Output] Leaving game, session length 3585 s
EOF
  touch -d "2025-06-01 20:45:00 UTC" "$log"

  # A few days of earlier sessions for the recent-servers list: Blox Fruits with a teleport to
  # the second sea, BedWars twice on one day, and Brookhaven, a game outside the known table.
  demo_log() {  # file name, time of the last write, log text on standard input
    cat >"$local_dir/Roblox/logs/$1"
    touch -d "$2" "$local_dir/Roblox/logs/$1"
  }
  demo_log 0.598.0.5980533_20250529T171204Z_Player_7C1D0_last.log "2025-05-29 18:52:40 UTC" <<'EOF'
2025-05-29T17:12:04.118Z,0.118220,7c1d,6 [FLog::Output] RobloxPlayerBeta 0.598.0.5980533 starting
2025-05-29T17:12:07.530Z,3.530112,7c1d,6 [FLog::Output] ! Joining game '5d0e8a31-77c2-4b6e-9f15-0c4ab2d9e613' place 2753915549 at 128.116.102.3
2025-05-29T17:12:08.014Z,3.914002,7c1d,6 [FLog::Network] UDMUX Address = 128.116.102.3, Port = 56137 | RCC Server Address = 10.40.3.11, Port = 50102
2025-05-29T17:12:09.402Z,5.402981,7c1d,6 [FLog::GameJoinLoadTime] Report game_join_loadtime: placeid:2753915549, visitid:0, userid:0, universeid:994732206, joinTime:2.101, dataModelTime:1.020
2025-05-29T18:03:41.660Z,3097.660312,7c1d,6 [FLog::Output] ! Joining game '9a41f6c2-0b83-4d2e-a7f9-3e5c1b8d2047' place 4442272183 at 128.116.88.41
2025-05-29T18:03:42.209Z,3098.209118,7c1d,6 [FLog::Network] UDMUX Address = 128.116.88.41, Port = 55419 | RCC Server Address = 10.40.7.2, Port = 50317
2025-05-29T18:52:39.877Z,6035.877019,7c1d,6 [FLog::Network] Client:Disconnect 10.40.7.2|50317
2025-05-29T18:52:40.004Z,6036.004551,7c1d,6 [FLog::Output] Leaving game, session length 2938 s
EOF
  demo_log 0.598.0.5980533_20250530T120530Z_Player_2B9E4_last.log "2025-05-30 13:31:12 UTC" <<'EOF'
2025-05-30T12:05:30.771Z,0.771003,2b9e,6 [FLog::Output] RobloxPlayerBeta 0.598.0.5980533 starting
2025-05-30T12:05:33.120Z,3.120448,2b9e,6 [FLog::Output] ! Joining game 'c7b2e915-4f0a-4d61-8e3c-6a9d0f12b574' place 6872265039 at 128.116.21.77
2025-05-30T12:05:33.698Z,3.698214,2b9e,6 [FLog::Network] Connection accepted from 128.116.21.77|53301
2025-05-30T12:48:02.315Z,2552.315877,2b9e,6 [FLog::Network] Client:Disconnect 128.116.21.77|53301
2025-05-30T12:50:10.042Z,2680.042310,2b9e,6 [FLog::Output] ! Joining game '0f6d3c28-91ab-4e57-b2c4-d85e7a160f93' place 6872265039 at 128.116.21.90
2025-05-30T12:50:10.611Z,2680.611987,2b9e,6 [FLog::Network] UDMUX Address = 128.116.21.90, Port = 54718 | RCC Server Address = 10.55.1.4, Port = 50001
2025-05-30T13:31:11.930Z,5141.930116,2b9e,6 [FLog::Network] Client:Disconnect 10.55.1.4|50001
2025-05-30T13:31:12.008Z,5142.008725,2b9e,6 [FLog::Output] Leaving game, session length 2462 s
EOF
  demo_log 0.599.0.5990612_20250531T201418Z_Player_E04A7_last.log "2025-05-31 21:02:57 UTC" <<'EOF'
2025-05-31T20:14:18.256Z,0.256117,e04a,6 [FLog::Output] RobloxPlayerBeta 0.599.0.5990612 starting
2025-05-31T20:14:21.904Z,3.904330,e04a,6 [FLog::Output] ! Joining game '3e8f0b17-d2c5-4a96-8b41-7f2c9e05a6d8' place 4924922222 at 128.116.50.12
2025-05-31T20:14:22.377Z,4.377095,e04a,6 [FLog::Network] UDMUX Address = 128.116.50.12, Port = 60211 | RCC Server Address = 10.61.9.30, Port = 50440
2025-05-31T21:02:56.702Z,2918.702226,e04a,6 [FLog::Network] Client:Disconnect 10.61.9.30|50440
2025-05-31T21:02:57.110Z,2919.110458,e04a,6 [FLog::Output] Leaving game, session length 2915 s
EOF

  # The program's cache of game names and icons, filled as its lookups in the game's web API
  # would fill it, so that the demo shows every game by its name and icon without asking the
  # network (for a day: after that the program asks again, as it always does).
  data_dir="$sandbox/AppData/Roaming/KestrelClient"
  mkdir -p "$data_dir/game_icons"
  now=$(date +%s)
  {
    echo '{'
    echo '  "layout": 1,'
    echo '  "places": {'
    sep=""
    for entry in "286090429:Arsenal" "2753915549:Blox Fruits" "4442272183:Blox Fruits" "7449423635:Blox Fruits" \
      "4924922222:Brookhaven RP" "6872265039:BedWars"; do
      printf '%s    "%s": {"name": "%s", "checkedAt": %s, "ok": true}' "$sep" "${entry%%:*}" "${entry#*:}" "$now"
      sep=$',\n'
    done
    printf '\n  }\n}\n'
  } >"$data_dir/game_names.json"
  png "$data_dir/game_icons/286090429.png" 50 50 214 64 52
  for id in 2753915549 4442272183 7449423635; do png "$data_dir/game_icons/$id.png" 50 50 38 132 201; done
  png "$data_dir/game_icons/4924922222.png" 50 50 96 178 84
  png "$data_dir/game_icons/6872265039.png" 50 50 122 70 190
  touch "$sandbox/.complete"
fi

# The simulated client may have been rebuilt since the sandbox was made.
install_client "$roblox_version" "$roblox_time"
install_client "$bloxstrap_version" "$bloxstrap_time"

mkdir -p "$bin/demo-bin"
cat >"$bin/demo-bin/xdg-open" <<EOF
#!/bin/sh
# Demo stand-in for xdg-open: a roblox:// link starts the demo's simulated game client with the
# link, as the game's registered handler would; anything else goes to the real xdg-open.
case "\$1" in
  roblox:*) exec "$roblox_version/RobloxPlayerBeta.exe" "\$1" ;;
esac
here=\$(cd "\$(dirname "\$0")" && pwd)
PATH=\$(printf '%s' "\$PATH" | tr ':' '\n' | grep -vxF "\$here" | paste -sd: -)
export PATH
exec xdg-open "\$@"
EOF
chmod 755 "$bin/demo-bin/xdg-open"
