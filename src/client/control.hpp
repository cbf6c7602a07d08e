#pragma once
// Starting, re-prioritising, ending and rejoining the game client. The game is found again by
// name for every call; nothing is remembered about processes started here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/kind.hpp"
#include "core/result.hpp"

namespace kestrel::client {

// Starts the executable at `exe_path` (UTF-8) with no arguments; at high priority when asked,
// that step's outcome being ignored. Answers the new process id. A path of a Sober installation
// starts Sober through Flatpak instead (the id is Flatpak's). With a game link, the game starts
// with the link as its one argument, exactly as received.
Result<std::uint32_t> launch_client(std::string_view exe_path, bool high_priority,
                                    const std::optional<std::string>& link = std::nullopt);

// true: changed; false: no game runs or the system refused. Error: the game could not be opened.
Result<bool> set_client_priority(bool high);

// Ends the game of whichever kind runs (only Sober's own `sober` process, nothing else of its
// sandbox). true: the game was ended; false: none runs or termination failed. Error: no access.
Result<bool> close_client();

// roblox://experiences/start?placeId=<digits>[&gameInstanceId=<letters, digits, '-'>].
// Error when `place_id` holds no digit.
Result<std::string> rejoin_uri(std::string_view place_id, const std::optional<std::string>& job_id);

// Which kind a rejoin goes to: the kind whose game runs, else the kind whose logs are in use.
ClientKind rejoin_kind();

// Hands the rejoin URI to the handler the game registered; to Sober as its argument when Sober is
// the kind a rejoin goes to.
Status rejoin_server(std::string_view place_id, const std::optional<std::string>& job_id);

}  // namespace kestrel::client
