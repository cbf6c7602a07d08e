#include "platform/gpu.hpp"

#include "core/text.hpp"

namespace kestrel::platform {

std::string nvidia_model_from_information(std::string_view text) {
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (starts_with(line, "Model:")) return std::string(trim_unicode_space(line.substr(6)));
    }
    return {};
}

}  // namespace kestrel::platform
