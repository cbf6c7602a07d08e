// Relative paths from the page: a cleaned path never leaves its category folder, and it names
// exactly the file that will be written (no NUL, stream, device name or stripped ending).
#include <algorithm>
#include <string>

#include "core/text.hpp"
#include "fuzz_support.hpp"
#include "mods/library.hpp"

using namespace kestrel;

namespace {

bool device_like(std::string_view part) {
    std::string stem = ascii_lower(part.substr(0, part.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const char* d : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (stem == d) return true;
    if (stem.size() < 4 || (!stem.starts_with("com") && !stem.starts_with("lpt"))) return false;
    const std::string_view n = std::string_view(stem).substr(3);
    return (n.size() == 1 && n[0] >= '0' && n[0] <= '9') || n == "\u00b9" || n == "\u00b2" || n == "\u00b3";
}

// The components that cleaning keeps by its rules: drive prefixes stripped, empty ones and those
// that begin with a dot dropped.
std::size_t kept_components(std::string_view rel) {
    std::size_t kept = 0, start = 0;
    while (start <= rel.size()) {
        std::size_t end = rel.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = rel.size();
        std::string_view part = rel.substr(start, end - start);
        start = end + 1;
        while (part.size() >= 2 && ((part[0] >= 'a' && part[0] <= 'z') || (part[0] >= 'A' && part[0] <= 'Z')) &&
               part[1] == ':')
            part.remove_prefix(2);
        if (!part.empty() && part[0] != '.') ++kept;
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto cleaned = mods::clean_rel_path(fuzz::as_text(data, size));
    if (!cleaned) {
        FUZZ_EXPECT(cleaned.error() == "Invalid file path.");
        return 0;
    }
    const std::string& c = *cleaned;
    FUZZ_EXPECT(!c.empty());
    // No other component is dropped: an accepted path keeps every name it was asked to store
    // under, so the bytes never land at a shorter path (a file where a folder was meant).
    FUZZ_EXPECT(static_cast<std::size_t>(std::count(c.begin(), c.end(), '/')) + 1 ==
                kept_components(fuzz::as_text(data, size)));
    FUZZ_EXPECT(c.find('\\') == std::string::npos);
    FUZZ_EXPECT(c.find('\0') == std::string::npos);
    FUZZ_EXPECT(c.find(':') == std::string::npos);
    std::size_t start = 0;
    while (start <= c.size()) {
        std::size_t end = c.find('/', start);
        if (end == std::string::npos) end = c.size();
        const std::string_view part = std::string_view(c).substr(start, end - start);
        FUZZ_EXPECT(!part.empty());
        FUZZ_EXPECT(part[0] != '.');
        FUZZ_EXPECT(part.back() != '.' && part.back() != ' ');
        FUZZ_EXPECT(!device_like(part));
        start = end + 1;
    }
    // Joined to a folder, the path stays below it.
    const std::filesystem::path folder = std::filesystem::path("category");
    const std::filesystem::path joined = (folder / mods::rel_to_path(c)).lexically_normal();
    FUZZ_EXPECT(mods::rel_to_path(c).is_relative());
    FUZZ_EXPECT(!mods::rel_to_path(c).has_root_name());
    FUZZ_EXPECT(*joined.begin() == folder);
    // Cleaning is settled: a clean path cleans to itself.
    auto twice = mods::clean_rel_path(c);
    FUZZ_EXPECT(twice.has_value() && *twice == c);
    return 0;
}
