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
# SANDBOX/home             HOME for the demo: Sober's per-user folder .var/app/org.vinegarhq.Sober
#                          with its config.json (Sober's own settings around a few flags), the
#                          game's stock assets, an empty asset overlay and an earlier session's
#                          log (every game line behind "info: Roblox: ").
# BIN_DIR/demo-bin         put first on PATH by the demo: an xdg-open that hands roblox:// links
#                          to the simulated client, as the game's registered handler would, and a
#                          stand-in flatpak with Sober installed, whose `flatpak run` starts the
#                          simulated client in its Sober mode (demo-bin/sober).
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
# The demo's dates are days before the day the sandbox is made, so that it reads as recent
# whenever it is made: `day N` is the date N days before that day.
made=$(date -u +%s)
day() { date -u -d "@$((made - $1 * 86400))" +%F; }
d1=$(day 1) d2=$(day 2) d3=$(day 3) d4=$(day 4)
# Newest first in the app: the game's own copy was updated after the Bloxstrap one.
roblox_time="$(day 1) 18:30:00 UTC"
bloxstrap_time="$(day 14) 09:15:00 UTC"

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
  log="$local_dir/Roblox/logs/0.599.0.5990612_${d1//-/}T194510Z_Player_3F2A1_last.log"
  cat >"$log" <<EOF
${d1}T19:45:10.412Z,0.412031,3f2a,6 [FLog::Output] RobloxPlayerBeta 0.599.0.5990612 starting
${d1}T19:45:10.518Z,0.518442,3f2a,6 [FLog::ClientSettings] Denied local configuration for: FFlagDebugForceFutureIsBrightPhase3
${d1}T19:45:12.903Z,2.903118,3f2a,6 [FLog::Output] ! Joining game 'e41c7a92-5b3d-4f08-a6e1-92d0c38b7f15' place 286090429 at 128.116.45.210
${d1}T19:45:13.377Z,3.377604,3f2a,6 [FLog::Network] UDMUX Address = 128.116.45.210, Port = 61034 | RCC Server Address = 10.72.5.19, Port = 50211
${d1}T19:45:14.651Z,4.651287,3f2a,6 [FLog::GameJoinLoadTime] Report game_join_loadtime: placeid:286090429, visitid:0, userid:0, universeid:111958650, joinTime:1.748, dataModelTime:0.911
${d1}T20:44:58.220Z,3588.220913,3f2a,6 [FLog::Network] Client:Disconnect 10.72.5.19|50211
${d1}T20:44:58.301Z,3588.301554,3f2a,6 [FLog::Output] Leaving game, session length 3585 s
EOF
  touch -d "${d1} 20:45:00 UTC" "$log"

  # A few days of earlier sessions for the recent-servers list: Blox Fruits with a teleport to
  # the second sea, BedWars twice on one day, and Brookhaven, a game outside the known table.
  demo_log() {  # file name, time of the last write, log text on standard input
    cat >"$local_dir/Roblox/logs/$1"
    touch -d "$2" "$local_dir/Roblox/logs/$1"
  }
  demo_log 0.598.0.5980533_${d4//-/}T171204Z_Player_7C1D0_last.log "${d4} 18:52:40 UTC" <<EOF
${d4}T17:12:04.118Z,0.118220,7c1d,6 [FLog::Output] RobloxPlayerBeta 0.598.0.5980533 starting
${d4}T17:12:07.530Z,3.530112,7c1d,6 [FLog::Output] ! Joining game '5d0e8a31-77c2-4b6e-9f15-0c4ab2d9e613' place 2753915549 at 128.116.102.3
${d4}T17:12:08.014Z,3.914002,7c1d,6 [FLog::Network] UDMUX Address = 128.116.102.3, Port = 56137 | RCC Server Address = 10.40.3.11, Port = 50102
${d4}T17:12:09.402Z,5.402981,7c1d,6 [FLog::GameJoinLoadTime] Report game_join_loadtime: placeid:2753915549, visitid:0, userid:0, universeid:994732206, joinTime:2.101, dataModelTime:1.020
${d4}T18:03:41.660Z,3097.660312,7c1d,6 [FLog::Output] ! Joining game '9a41f6c2-0b83-4d2e-a7f9-3e5c1b8d2047' place 4442272183 at 128.116.88.41
${d4}T18:03:42.209Z,3098.209118,7c1d,6 [FLog::Network] UDMUX Address = 128.116.88.41, Port = 55419 | RCC Server Address = 10.40.7.2, Port = 50317
${d4}T18:52:39.877Z,6035.877019,7c1d,6 [FLog::Network] Client:Disconnect 10.40.7.2|50317
${d4}T18:52:40.004Z,6036.004551,7c1d,6 [FLog::Output] Leaving game, session length 2938 s
EOF
  demo_log 0.598.0.5980533_${d3//-/}T120530Z_Player_2B9E4_last.log "${d3} 13:31:12 UTC" <<EOF
${d3}T12:05:30.771Z,0.771003,2b9e,6 [FLog::Output] RobloxPlayerBeta 0.598.0.5980533 starting
${d3}T12:05:33.120Z,3.120448,2b9e,6 [FLog::Output] ! Joining game 'c7b2e915-4f0a-4d61-8e3c-6a9d0f12b574' place 6872265039 at 128.116.21.77
${d3}T12:05:33.698Z,3.698214,2b9e,6 [FLog::Network] Connection accepted from 128.116.21.77|53301
${d3}T12:48:02.315Z,2552.315877,2b9e,6 [FLog::Network] Client:Disconnect 128.116.21.77|53301
${d3}T12:50:10.042Z,2680.042310,2b9e,6 [FLog::Output] ! Joining game '0f6d3c28-91ab-4e57-b2c4-d85e7a160f93' place 6872265039 at 128.116.21.90
${d3}T12:50:10.611Z,2680.611987,2b9e,6 [FLog::Network] UDMUX Address = 128.116.21.90, Port = 54718 | RCC Server Address = 10.55.1.4, Port = 50001
${d3}T13:31:11.930Z,5141.930116,2b9e,6 [FLog::Network] Client:Disconnect 10.55.1.4|50001
${d3}T13:31:12.008Z,5142.008725,2b9e,6 [FLog::Output] Leaving game, session length 2462 s
EOF
  demo_log 0.599.0.5990612_${d2//-/}T201418Z_Player_E04A7_last.log "${d2} 21:02:57 UTC" <<EOF
${d2}T20:14:18.256Z,0.256117,e04a,6 [FLog::Output] RobloxPlayerBeta 0.599.0.5990612 starting
${d2}T20:14:21.904Z,3.904330,e04a,6 [FLog::Output] ! Joining game '3e8f0b17-d2c5-4a96-8b41-7f2c9e05a6d8' place 4924922222 at 128.116.50.12
${d2}T20:14:22.377Z,4.377095,e04a,6 [FLog::Network] UDMUX Address = 128.116.50.12, Port = 60211 | RCC Server Address = 10.61.9.30, Port = 50440
${d2}T21:02:56.702Z,2918.702226,e04a,6 [FLog::Network] Client:Disconnect 10.61.9.30|50440
${d2}T21:02:57.110Z,2919.110458,e04a,6 [FLog::Output] Leaving game, session length 2915 s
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

# Sober, kept apart so that an older sandbox gains it.
sober="$sandbox/home/.var/app/org.vinegarhq.Sober"
if [ ! -f "$sandbox/.sober-complete" ]; then
  rm -rf "$sandbox/home"
  mkdir -p "$sober/config/sober" "$sober/data/sober/asset_overlay" "$sober/data/sober/sober_logs" \
    "$sober/data/sober/assets/content/fonts/families" "$sober/data/sober/assets/content/sounds" \
    "$sober/data/sober/assets/content/textures/Cursors/KeyboardMouse" "$sober/data/sober/assets/content/textures/ui"
  cat >"$sober/config/sober/config.json" <<'EOF'
{
    "bring_back_oof": false,
    "close_on_leave": true,
    "discord_rpc_enabled": true,
    "discord_rpc_show_join_button": false,
    "enable_gamemode": true,
    "enable_hidpi": false,
    "fflags": {
        "DFIntTaskSchedulerTargetFps": 120,
        "FFlagDebugGraphicsPreferVulkan": true
    },
    "graphics_optimization_mode": "balanced",
    "server_location_indicator_enabled": false,
    "touch_mode": "off",
    "use_libsecret": true,
    "use_opengl": false
}
EOF
  a="$sober/data/sober/assets/content"
  font_family "$a/fonts/families/BuilderSans.json" "Builder Sans" BuilderSans-Regular.otf BuilderSans-Bold.otf
  printf 'stock font BuilderSans-Regular.otf\n' >"$a/fonts/BuilderSans-Regular.otf"
  printf 'OggS stock sound: ouch\n' >"$a/sounds/ouch.ogg"
  png "$a/textures/Cursors/KeyboardMouse/ArrowCursor.png" 16 16 255 255 255
  png "$a/textures/Cursors/KeyboardMouse/ArrowFarCursor.png" 16 16 200 200 200
  png "$a/textures/ui/TopBar.png" 32 8 40 40 48
  cat >"$sober/fake_session.txt" <<'EOF'
place=4924922222
universe=1686885941
job=7e2d9c14-5a3b-4f60-8c21-b04e6a9d3f57
server=128.116.63.18
port=58311
EOF
  # An earlier evening in Sober, older than the Windows client's sessions; the game denied a flag
  # off its list that an older profile had put in Sober's settings.
  d5=$(day 5)
  slog="$sober/data/sober/sober_logs/${d5}_19-02-11.log"
  cat >"$slog" <<EOF
info: app: lifecycle: app_start delta=0.04ms
info: app: app tag: s0112-2460-x86_64-gnu
info: Roblox: ${d5}T19:02:14.300Z,3.300410,5c1e,6 [FLog::ClientSettings] Denied local configuration for: DFIntTaskSchedulerTargetFps
info: Roblox: ${d5}T19:02:19.812Z,8.812003,5c1e,6 [FLog::Output] ! Joining game 'b3c81f0e-6d2a-4e95-a7b4-1f9e0c5d2a86' place 286090429 at 128.116.45.77
info: Roblox: ${d5}T19:02:20.401Z,9.401552,5c1e,6 [FLog::Network] UDMUX Address = 128.116.45.77, Port = 60122 | RCC Server Address = 10.72.9.4, Port = 50311
info: app: lifecycle: interface_start delta=612.2ms
info: Roblox: ${d5}T19:41:02.118Z,2331.118774,5c1e,6 [FLog::Network] Client:Disconnect 10.72.9.4|50311
info: Roblox: ${d5}T19:41:02.240Z,2331.240061,5c1e,6 [FLog::Output] Leaving game, session length 2322 s
EOF
  touch -d "${d5} 19:41:05 UTC" "$slog"
  ln -sfn "$(basename "$slog")" "$sober/data/sober/sober_logs/latest.log"
  # Older than both Windows installations, so that they stay below them in the list.
  touch -d "$(day 20) 12:00:00 UTC" "$sober/config/sober/config.json"
  touch "$sandbox/.sober-complete"
fi
# Installed for the user, as the stand-in flatpak sees it.
mkdir -p "$sandbox/home/.local/share/flatpak/app/org.vinegarhq.Sober/current"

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

# The stand-in flatpak and the simulated Sober it starts (a copy: Sober's process is `sober`).
cp "$(dirname "$0")/fake_flatpak/flatpak" "$bin/demo-bin/flatpak"
cp "$client" "$bin/demo-bin/sober"
chmod 755 "$bin/demo-bin/flatpak" "$bin/demo-bin/sober"
