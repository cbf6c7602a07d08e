// The player log reader: the marker scanner applies exactly the lines a plain line-by-line pass
// applies, and a log read in two parts (a repeat poll after it grew) gives what one whole read
// gives. The first input byte chooses where the log is cut.
#include <fstream>

#include "activity/log_parse.hpp"
#include "fuzz_support.hpp"

using namespace kestrel;

namespace {

activity::LogFacts line_by_line(std::string_view text) {
    activity::LogFacts facts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            activity::apply_line(facts, text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        activity::apply_line(facts, line);
        start = end + 1;
    }
    return facts;
}

void write(const std::filesystem::path& p, std::string_view bytes, bool append) {
    std::ofstream f(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text = fuzz::as_text(data + 1, size - 1);

    activity::LogFacts scanned;
    activity::apply_lines(scanned, text);
    FUZZ_EXPECT(scanned == line_by_line(text));

    const std::size_t cut = text.empty() ? 0 : data[0] % (text.size() + 1);
    const std::filesystem::path log = fuzz::scratch_folder() / "0.1_Player_1_last.log";
    activity::LogReader polled;
    write(log, text.substr(0, cut), false);
    (void)polled.read(log);
    write(log, text.substr(cut), true);
    const activity::LogScan grown = polled.read(log);
    activity::LogReader fresh;
    const activity::LogScan whole = fresh.read(log);
    FUZZ_EXPECT(grown.parsed == whole.parsed);
    FUZZ_EXPECT(grown.facts == whole.facts);
    if (whole.parsed) FUZZ_EXPECT(whole.facts == scanned);
    return 0;
}
