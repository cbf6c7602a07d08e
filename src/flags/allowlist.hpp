#pragma once
// The list of flags the game applies, as the game's client-settings service publishes it (its
// application setting DFStringAllowedPublicFlags: Base64 of {"Allowed": [names], "Signature": …}).
// Fetched on a background thread at most every six hours, a failure tried again after an hour,
// and kept in the data folder (see allowlist_in_force); an answer of any other shape changes
// nothing.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "core/result.hpp"
#include "platform/web.hpp"

namespace kestrel::flags {

inline constexpr std::uint64_t kAllowlistRefreshSeconds = 6 * 3600;
inline constexpr std::uint64_t kAllowlistRetrySeconds = 3600;

// The question, with its Windows script beside it.
platform::WebQuery allowlist_query();
// The names of the service's answer (its bytes), or why it is not the expected shape.
Result<std::set<std::string, std::less<>>> allowlist_of(std::string_view answer);

// Asks the service now and stores the list when the answer is good; answers whether it was.
bool fetch_allowlist(const app::Environment& env);

// Starts a fetch on the background thread when one is due (never waits for it); answers whether
// it started one.
bool refresh_allowlist_if_due(const app::Environment& env);

// Points the fetch at a loopback stand-in ("127.0.0.1:PORT", plain HTTP); nullopt restores the
// build's address. Tests also wait for the thread and forget the back-off.
void set_allowlist_host_for_tests(std::optional<std::string> host);
bool allowlist_fetch_idle();
void forget_allowlist_backoff();

}  // namespace kestrel::flags
