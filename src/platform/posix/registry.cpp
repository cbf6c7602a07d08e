#include "platform/registry.hpp"

namespace kestrel::platform {

// There is no registry here: every value is reported as not found.
std::optional<std::u16string> read_machine_string(const std::u16string&, const std::u16string&, std::size_t) {
    return std::nullopt;
}

}  // namespace kestrel::platform
