#pragma once
// The game's own links (`roblox://…`, `roblox-player:…`) as they reach the program from outside:
// from the desktop when the player presses Play on the website, or a later start handing one over.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kestrel::client {

inline constexpr std::array<std::string_view, 2> kLinkSchemes = {"roblox", "roblox-player"};
// The game's own links, an authentication ticket included, stay well below this.
inline constexpr std::size_t kMaxLinkBytes = 8192;

// A link passed on untouched when it is one of the game's: one of the two schemes, valid UTF-8
// of at most kMaxLinkBytes, without control characters. Nothing in it chooses a file or a program
// of ours. Error: the reason it is refused.
Result<std::string> check_game_link(std::string_view link);

}  // namespace kestrel::client
