#pragma once
// Readable names for what the log holds: the game behind a place id, and the region of a game
// server's address. Region lookups run on their own threads; their results are kept for the
// life of the program.
#include <optional>
#include <string>
#include <string_view>

namespace kestrel::activity {

// A text as the page shows it in one line: at most 64 characters, a longer one cut to 63 and
// ended with "…". Characters, not bytes, are counted; bytes that are not UTF-8 become U+FFFD;
// control and direction characters go (strip_hidden_controls).
std::string fit_for_page(std::string_view text);

// The known game's name for a place id matched as a whole text, else "Place {placeId}".
std::string game_name(std::string_view place_id);

// The region text of a server address without waiting: the cached result, or the address
// itself while none is cached (starting one lookup thread for an address not yet pending).
std::string region_of(const std::string& address);

// The address reduced to the characters 0-9 and '.', in order.
std::string clean_address(std::string_view address);
// Whether a cleaned address is looked up over the network at all (empty, 10., 127. and
// 192.168. addresses are not).
bool needs_network_lookup(std::string_view cleaned);
// The PowerShell script that asks the geolocation service about a cleaned address.
std::string region_lookup_script(std::string_view host, std::string_view cleaned);
// What a lookup thread does for one address: the region text it will store. Blocks for up to
// the request limit.
std::string look_up_region(const std::string& address);

// The geolocation host the lookups use: the build's, unless a test has pointed them at a
// server of its own ("127.0.0.1:PORT"); nullopt restores the build's.
void set_geo_host_for_tests(std::optional<std::string> host);
std::string geo_host();

// For tests that must wait for a lookup: the cached region, and whether a lookup is running.
std::optional<std::string> cached_region(const std::string& address);
bool region_lookup_pending(const std::string& address);

}  // namespace kestrel::activity
