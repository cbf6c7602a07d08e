// The pack and settings records: whatever the readers accept is written and read back as the
// same record, through the same text the files hold. The first byte chooses the record.
#include "app/settings.hpp"
#include "core/json.hpp"
#include "flags/flags.hpp"
#include "fuzz_support.hpp"

using namespace kestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto json = parse_json(fuzz::as_text(data + 1, size - 1));
    if (!json) return 0;
    if (data[0] & 1) {
        auto pack = flags::pack_from_json(*json);
        if (!pack) return 0;
        auto text = to_pretty_json(flags::pack_to_json(*pack));
        auto reread = parse_json(text);
        FUZZ_EXPECT(reread.has_value());
        auto again = flags::pack_from_json(*reread);
        FUZZ_EXPECT(again.has_value());
        FUZZ_EXPECT(again->id == pack->id && again->name == pack->name && again->tag == pack->tag);
        FUZZ_EXPECT(again->description == pack->description && again->updatedAt == pack->updatedAt);
        FUZZ_EXPECT(again->flags == pack->flags);
        FUZZ_EXPECT(to_pretty_json(flags::pack_to_json(*again)) == text);
    } else {
        auto settings = app::settings_from_json(*json);
        if (!settings) return 0;
        auto text = to_pretty_json(app::settings_to_json(*settings));
        auto reread = parse_json(text, {.reject_duplicate_keys = true});
        FUZZ_EXPECT(reread.has_value());
        auto again = app::settings_from_json(*reread);
        FUZZ_EXPECT(again.has_value());
        FUZZ_EXPECT(*again == *settings);
        FUZZ_EXPECT(to_pretty_json(app::settings_to_json(*again)) == text);
    }
    return 0;
}
