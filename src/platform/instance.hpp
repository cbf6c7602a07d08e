#pragma once
// One running program per user: the first start holds a local channel named for the user, and a
// later start hands its message (a game link, or nothing) to that run and ends. Only the same user
// can reach the channel (Linux: a socket in a folder only the user can enter, the peer's user
// checked; Windows: a local named pipe whose default security admits only its owner to write).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kestrel::platform {

// A message is at most this long; a longer one is cut off and refused by the receiver.
inline constexpr std::size_t kInstanceMessageLimit = 64 * 1024;

class InstanceChannel {
public:
    virtual ~InstanceChannel() = default;
};

// Called on the channel's own thread with each message that arrived whole.
using InstanceHandler = std::function<void(std::string message)>;

struct InstanceClaim {
    // The channel, ours until it goes; null when another run holds it and took `message`.
    std::unique_ptr<InstanceChannel> channel;
};

// Claims the channel `name` for this user, or hands `message` to the run that holds it. Error:
// neither could be done (the running program did not answer, or no channel could be made).
Result<InstanceClaim> claim_instance(std::string_view name, std::string_view message, InstanceHandler on_message);

}  // namespace kestrel::platform
