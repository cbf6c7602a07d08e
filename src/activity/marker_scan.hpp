#pragma once
// Finding the player log's rule markers in raw bytes at memory speed.
#include <cstddef>
#include <string_view>
#include <vector>

namespace kestrel::activity {

inline constexpr std::string_view kDeniedMarker = "Denied local configuration for:";
inline constexpr std::string_view kJoiningMarker = "! Joining game '";
inline constexpr std::string_view kLoadTimeMarker = "Report game_join_loadtime:";
inline constexpr std::string_view kUdmuxMarker = "UDMUX Address = ";
inline constexpr std::string_view kAcceptedMarker = "Connection accepted from ";
inline constexpr std::string_view kDisconnectMarker = "Client:Disconnect";

inline constexpr std::string_view kRuleMarkers[] = {kDeniedMarker,   kJoiningMarker,  kLoadTimeMarker,
                                                    kUdmuxMarker,    kAcceptedMarker, kDisconnectMarker};

// Start of the first occurrence of any rule marker in data[from, size), or npos.
using MarkerFinder = std::size_t (*)(const char* data, std::size_t from, std::size_t size);

struct MarkerFinderVariant {
    const char* name;
    MarkerFinder find;
};
// Every implementation this processor can run (plain code first, the fastest last).
std::vector<MarkerFinderVariant> marker_finders();
// The fastest of them.
MarkerFinder best_marker_finder();

// Length of the leading run of ASCII bytes.
std::size_t ascii_prefix_length(std::string_view text);

}  // namespace kestrel::activity
