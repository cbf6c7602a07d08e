#pragma once
// The game on the player's Discord profile: what is shown while they play (the game, its icon,
// the region, the time since the join, and when they allow it buttons to join or open the game),
// and what the game itself sets through `[BloxstrapRPC]` lines of its log. Spoken to the Discord
// client of this machine over its local IPC; nothing goes anywhere else.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/local_ipc.hpp"

namespace kestrel::discord {

// ---- The local IPC ----

// A frame: a little-endian 32-bit opcode, a little-endian 32-bit length, then that many bytes of JSON.
enum class Op : std::uint32_t { Handshake = 0, Frame = 1, Close = 2, Ping = 3, Pong = 4 };
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;  // Discord's answers are a few kilobytes

std::string encode_frame(Op op, std::string_view json);

struct Frame {
    std::uint32_t op = 0;
    std::string json;
};

// Takes the bytes as they arrive and hands out whole frames. A frame longer than kMaxFrameBytes
// is an error: the connection is then to be dropped.
class FrameReader {
public:
    Status feed(std::string_view bytes);
    std::optional<Frame> next();

private:
    std::string buffer_;
};

// Where a Discord client listens, in the order tried: on Linux `discord-ipc-0` … `9` in the
// runtime folder (XDG_RUNTIME_DIR, else TMPDIR, else /tmp), then the same inside the folders of
// Discord's Flatpak and Snap there; on Windows the pipes `\\.\pipe\discord-ipc-0` … `9`.
std::vector<std::string> ipc_addresses();
std::vector<std::string> socket_addresses(const std::optional<std::string>& xdg_runtime_dir,
                                          const std::optional<std::string>& tmpdir);

// Whether a text is a Discord application id: 1 to 20 ASCII digits.
bool is_application_id(std::string_view id);
// The build's application id (empty when the build has none).
std::string built_application_id();

// ---- What is shown ----

struct Image {
    std::string key;   // an https address of the picture
    std::string text;  // shown when the picture is hovered
    bool operator==(const Image&) const = default;
};
struct Button {
    std::string label;
    std::string url;
    bool operator==(const Button&) const = default;
};
struct Presence {
    std::string details;
    std::string state;
    std::optional<std::int64_t> start;  // Unix seconds: "elapsed" from here
    std::optional<std::int64_t> end;    // Unix seconds: "left" until here
    std::optional<Image> large;
    std::optional<Image> small;
    std::vector<Button> buttons;
    bool operator==(const Presence&) const = default;
};

// The activity object of SET_ACTIVITY (null for none, which clears the profile's line).
Json activity_json(const std::optional<Presence>& presence);
// The whole SET_ACTIVITY frame's JSON.
std::string set_activity_json(std::uint32_t pid, const std::optional<Presence>& presence, std::string_view nonce);

// What a game set through its log: each field when set; an image can be cleared (no picture)
// or left to ours.
struct GameImage {
    bool cleared = false;
    std::optional<std::uint64_t> asset_id;
    std::optional<std::string> hover_text;
    bool operator==(const GameImage&) const = default;
};
struct GameStatus {
    std::optional<std::string> details;
    std::optional<std::string> state;
    std::optional<std::int64_t> start;  // 0: no time
    std::optional<std::int64_t> end;
    GameImage large;
    GameImage small;
    bool operator==(const GameStatus&) const = default;
};

inline constexpr std::string_view kGameMessageMarker = "[BloxstrapRPC] ";
inline constexpr std::size_t kMaxGameMessageBytes = 8 * 1024;
inline constexpr std::size_t kMaxTextUnits = 128;  // Discord's limit for details, state and image texts

// Applies one game message (the JSON after the marker): `{"command": "SetRichPresence", "data":
// {details, state, timeStart, timeEnd, largeImage, smallImage}}`, each image `{assetId,
// hoverText, clear, reset}`. Any other command, a message over kMaxGameMessageBytes, a field of
// the wrong type or a text over Discord's limit leaves the status as it was and answers false.
bool apply_game_message(GameStatus& status, std::string_view json_text);

// The game as the watcher sees it.
struct GameSeen {
    std::string place_id;
    std::string job_id;
    std::string game_name;
    std::string server_ip;
    std::string region;  // the address itself while its lookup is pending
    std::int64_t joined = 0;
    std::optional<std::string> icon_url;
};
struct ShowOptions {
    bool allow_join = false;  // the "Join server" button
    bool game_status = true;  // what the game sets is shown
    // The address of an asset's picture, once it is known.
    std::function<std::optional<std::string>(std::uint64_t asset_id)> asset_image;
};

// The web links of a game and a server.
std::string join_server_url(std::string_view place_id, std::string_view job_id);
std::string game_page_url(std::string_view place_id);

// What the profile shows for a game (before the game's own settings, then with them).
Presence presence_for(const GameSeen& game, const ShowOptions& options, const GameStatus& status);

// Whether Sober (which has its own presence) shows one: `discord_rpc_enabled` true in its
// config.json. A missing or unreadable file: false.
bool sober_shows_presence(const std::filesystem::path& sober_config);
// Where Sober keeps that file below the home folder.
std::filesystem::path sober_config_path(const std::filesystem::path& home);

// ---- The connection ----

struct ClientOptions {
    std::string application_id;
    std::vector<std::string> addresses;  // empty: ipc_addresses()
    std::chrono::milliseconds first_retry{2000};
    std::chrono::milliseconds longest_retry{60000};
    std::chrono::milliseconds ready_wait{5000};   // from the handshake to Discord's READY
    std::chrono::milliseconds io_limit{500};      // the longest any write waits
    std::chrono::milliseconds min_update_gap{4000};  // Discord takes five updates in 20 s
    std::uint32_t pid = 0;                        // 0: this process's
};

// The connection's state for the report and the Settings plate.
struct ClientStatus {
    bool connected = false;  // handshake answered
    std::string address;     // where it is connected, or was last
    std::string error;       // why the last try failed
};

// Keeps one connection to Discord and the profile showing what `show` last asked, from the
// thread that calls `tick` (which waits at most the io_limit). Discord missing, starting later,
// restarting or closing: tried again quietly, each failure waiting longer, up to longest_retry.
class Client {
public:
    explicit Client(ClientOptions options);
    ~Client();  // clears the profile and closes when connected
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void show(std::optional<Presence> presence);
    // Connects when something is to be shown, reads what Discord sent, sends what changed.
    void tick(std::chrono::steady_clock::time_point now);
    // Clears the profile and closes the connection, without trying again until the next show.
    void close();
    ClientStatus status() const { return status_; }
    // Nothing left to do until what is to be shown changes: nothing is, and no connection is
    // open, or Discord has been told what is.
    bool settled() const { return (!wanted_ && !conn_) || (ready_ && sent_ && *sent_ == wanted_); }

private:
    void drop(std::chrono::steady_clock::time_point now, std::string why);
    void try_connect(std::chrono::steady_clock::time_point now);
    bool read_frames();
    bool send(Op op, const std::string& json);

    ClientOptions options_;
    std::optional<platform::LocalConnection> conn_;
    FrameReader reader_;
    bool ready_ = false;
    std::chrono::steady_clock::time_point handshake_at_{};
    std::chrono::steady_clock::time_point next_try_{};
    std::chrono::milliseconds retry_;
    std::optional<Presence> wanted_;
    std::optional<std::optional<Presence>> sent_;  // what Discord was last told on this connection
    std::optional<std::chrono::steady_clock::time_point> last_sent_at_;
    std::uint64_t nonce_ = 0;
    ClientStatus status_;
};

// Whether a Discord client answers at one of the addresses: the first that accepts a connection
// (nullopt when none does). Used by the report when the presence is not connected.
std::optional<std::string> find_discord(const std::vector<std::string>& addresses);

}  // namespace kestrel::discord
