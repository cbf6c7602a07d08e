#include "client/game_link.hpp"

#include "core/text.hpp"

namespace kestrel::client {

Result<std::string> check_game_link(std::string_view link) {
    if (link.size() > kMaxLinkBytes)
        return fail("The link is too long (" + std::to_string(link.size()) + " bytes; game links are at most " +
                    std::to_string(kMaxLinkBytes) + ").");
    if (!is_valid_utf8(link)) return fail("The link is not valid text.");
    for (unsigned char c : link)
        if (c < 0x20 || c == 0x7F) return fail("The link holds control characters.");
    auto colon = link.find(':');
    std::string scheme = colon == std::string_view::npos ? std::string() : ascii_lower(link.substr(0, colon));
    for (auto s : kLinkSchemes)
        if (scheme == s) return std::string(link);
    return fail("Only Roblox game links (roblox: and roblox-player:) are opened.");
}

}  // namespace kestrel::client
