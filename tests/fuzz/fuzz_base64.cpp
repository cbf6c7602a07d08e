// Base64: decoding never fails on what the encoder wrote and gives the bytes back; any text the
// decoder accepts encodes to text that decodes to the same bytes.
#include "core/base64.hpp"
#include "fuzz_support.hpp"

using namespace kestrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const std::string encoded = base64_encode(text);
    FUZZ_EXPECT(encoded.size() % 4 == 0);
    auto back = base64_decode(encoded);
    FUZZ_EXPECT(back.has_value());
    FUZZ_EXPECT(std::string_view(reinterpret_cast<const char*>(back->data()), back->size()) == text);

    if (auto decoded = base64_decode(text)) {
        FUZZ_EXPECT(decoded->size() <= text.size() / 4 * 3);
        auto again = base64_decode(base64_encode(std::span<const std::uint8_t>(*decoded)));
        FUZZ_EXPECT(again.has_value() && *again == *decoded);
    } else {
        FUZZ_EXPECT(decoded.error() == "Invalid base64 payload length." ||
                    decoded.error() == "Invalid base64 character.");
    }
    return 0;
}
