// The JSON reader and writer: whatever the reader accepts, both writers produce text that reads
// back as the same value (numbers keep their text, objects their order and duplicates).
#include "core/json.hpp"
#include "fuzz_support.hpp"

using namespace kestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    for (bool reject_duplicates : {false, true}) {
        auto value = parse_json(text, {.reject_duplicate_keys = reject_duplicates});
        if (!value) continue;
        auto compact = parse_json(to_compact_json(*value));
        FUZZ_EXPECT(compact.has_value());
        FUZZ_EXPECT(*compact == *value);
        auto pretty = parse_json(to_pretty_json(*value));
        FUZZ_EXPECT(pretty.has_value());
        FUZZ_EXPECT(*pretty == *value);
        FUZZ_EXPECT(to_pretty_json(*pretty) == to_pretty_json(*value));
    }
    return 0;
}
