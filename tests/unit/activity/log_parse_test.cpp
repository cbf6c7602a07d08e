/*
 * Checks the log parser at three levels: the rule for a single line, the search for markers in a
 * block of text, and the file reader that resumes where it stopped. Handwritten cases fix what
 * apply_line does, and reference_parse then applies it to every line of a text to give the
 * expected answer for the faster paths. Each marker finder must agree with it on generated logs.
 * LogReader must agree with it after every append, truncation, replacement or rewrite, while its
 * byte counts show that a repeat poll does not read the whole file again.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "activity/log_parse.hpp"
#include "activity/marker_scan.hpp"
#include "core/text.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::activity;
using namespace kestrel::test;

namespace {

using Opt = std::optional<std::string>;

// The rules applied to every line of the whole text, split the plain way: what any parse of
// these bytes must give.
LogScan reference_parse(std::string_view text) {
    LogScan s;
    // Invalid UTF-8 anywhere gives parsed false and empty facts, even when the lines before the
    // bad byte are fine.
    if (!is_valid_utf8(text)) return s;
    s.parsed = true;
    std::size_t start = 0;
    // Uses <= so that the piece after the last newline is handled too, even when it is empty. The
    // loop ends at the break once no newline is left.
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // A CR is dropped only in front of a newline. "a\r\nb\r" gives the lines "a" and "b\r",
        // because the LF for the second CR may still be on its way.
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        apply_line(s.facts, line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return s;
}

// Binary mode keeps Windows from turning LF into CRLF, which would change the sizes and piece
// boundaries under test. The stream closes on return, so the bytes are in the file before the next
// read.
void append_bytes(const fs::path& p, std::string_view bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Random player-log text: chatter, every kind of rule line, CRLF endings, several-byte
// characters, blank and long lines.
std::string random_log(std::mt19937& rng, std::size_t lines) {
    // Besides proper rule lines these include near misses: markers without a value, two markers on
    // one line, and text that almost spells a marker.
    static const std::string_view pieces[] = {
        "2024-05-01T10:00:00.000Z,1.5,6f2c,6 [FLog::Output] Settings loaded",
        "[FLog::Network] ! Joining game 'job-1' place 189707 at 128.116.3.4",
        "! Joining game 'job-ä2' place 286090429 at 128.116.3.5",
        "! Joining game 'job-3'",
        "Report game_join_loadtime: placeid:999, universeid:7, loadtime:3",
        "Report game_join_loadtime: placeid:, universeid:12",
        "UDMUX Address = 128.116.9.9, Port = 1 | RCC Server Address = 10.1.1.1",
        "UDMUX Address =   ",
        "Connection accepted from 10.0.0.5|49152",
        "Connection accepted from 128.116.77.1|1",
        "Client:Disconnect reason 2",
        "Denied local configuration for: FFlagA",
        "Denied local configuration for: FFlagÜmlaut",
        "Denied local configuration for:    ",
        "Denied local configuration for: FFlagB Denied local configuration for: FFlagC",
        "Denied local configuration for:  Client:Disconnect",
        "frame ✓ 16.6ms — 日本語",
        "",
        "ClientDisconnect UDMUX Address  Connection accepted",
    };
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
        // Adds 300 to 999 bytes without a newline, so the piece that follows sits deep inside one
        // long line.
        if (rng() % 40 == 0) out.append(300 + rng() % 700, 'x');  // a long line of chatter
        out += pieces[rng() % std::size(pieces)];
        out += (rng() % 5 == 0) ? "\r\n" : "\n";
    }
    return out;
}

}  // namespace

namespace kestrel::activity {
// GoogleTest finds this through the namespace of LogFacts and uses it to show both sides when a
// comparison fails.
void PrintTo(const LogFacts& f, std::ostream* os) {
    auto opt = [](const Opt& o) { return o ? "\"" + *o + "\"" : std::string("none"); };
    *os << "{job " << opt(f.job_id) << ", place " << opt(f.place_id) << ", universe " << opt(f.universe_id)
        << ", server " << opt(f.server_ip) << ", join " << f.join_seen << ", disconnected " << f.disconnected
        << ", denied [";
    for (const auto& d : f.denied_flags) *os << d << ";";
    *os << "]}";
}
}  // namespace kestrel::activity

TEST(LogRules, EachRuleOnItsLines) {
    // One row holds the lines and the facts expected after all of them; {} for an optional means
    // that no line may set the field.
    struct Case {
        const char* name;
        std::vector<std::string_view> lines;
        Opt job, place, universe, server;
        bool join_seen, disconnected;
        std::vector<std::string> denied;
    };
    // The mixed lines also fix the order of the rules. A denied flag with a value ends the work on
    // its line, a join goes before a load time report, and an accepted connection that changes
    // nothing still lets a disconnect on the same line count.
    const Case cases[] = {
        {"join takes job and place",
         {"x ! Joining game 'abc-123' place 189707 at 1.2.3.4"},
         "abc-123", "189707", {}, {}, true, false, {}},
        {"join without place keeps the earlier place",
         {"! Joining game 'j1' place 111 at x", "! Joining game 'j2'"},
         "j2", "111", {}, {}, true, false, {}},
        {"empty values leave fields alone",
         {"! Joining game 'j1' place 5 ", "! Joining game '  ' place   ", "Report game_join_loadtime: placeid: , universeid:"},
         "j1", "5", {}, {}, true, false, {}},
        {"load time gives place and universe as text",
         {"Report game_join_loadtime: placeid:123, universeid:456, x"},
         {}, "123", "456", {}, false, false, {}},
        {"values are trimmed of Unicode white space",
         {"Report game_join_loadtime: placeid:\u00a0 0042\u3000, universeid:\t9"},
         {}, "0042", "9", {}, false, false, {}},
        {"accepted connection only while no address is known",
         {"Connection accepted from 10.0.0.5|49152", "Connection accepted from 10.9.9.9|1"},
         {}, {}, {}, "10.0.0.5", false, false, {}},
        {"UDMUX replaces an accepted connection",
         {"Connection accepted from 10.0.0.5|49152", "UDMUX Address = 128.116.1.2, Port = 1",
          "Connection accepted from 10.9.9.9|1"},
         {}, {}, {}, "128.116.1.2", false, false, {}},
        {"accepted connection without a bar runs to the end",
         {"Connection accepted from  10.0.0.7  "},
         {}, {}, {}, "10.0.0.7", false, false, {}},
        {"disconnect after join, and a rejoin",
         {"! Joining game 'a' place 1", "Client:Disconnect"},
         "a", "1", {}, {}, true, true, {}},
        {"rejoin clears the disconnect",
         {"! Joining game 'a' place 1", "Client:Disconnect", "! Joining game 'b' place 2"},
         "b", "2", {}, {}, true, false, {}},
        {"the same denied flag three times",
         {"Denied local configuration for: FFlagX", "Denied local configuration for:FFlagX ",
          "Denied local configuration for:  FFlagX"},
         {}, {}, {}, {}, false, false, {"FFlagX"}},
        {"denied text ends at the next marker",
         {"Denied local configuration for: A Denied local configuration for: B"},
         {}, {}, {}, {}, false, false, {"A"}},
        {"denied marker followed by spaces falls through to later rules",
         {"! Joining game 'j' place 7 Denied local configuration for:    "},
         "j", "7", {}, {}, true, false, {}},
        {"a denied flag stops the later rules",
         {"! Joining game 'j' place 7", "Denied local configuration for: F Client:Disconnect"},
         "j", "7", {}, {}, true, false, {"F Client:Disconnect"}},
        {"join wins over load time on one line",
         {"! Joining game 'j' place 7 Report game_join_loadtime: placeid:8, universeid:9"},
         "j", "7", {}, {}, true, false, {}},
        {"accepted connection that does not fire lets a disconnect fire",
         {"UDMUX Address = 1.1.1.1,", "Connection accepted from 2.2.2.2|1 Client:Disconnect"},
         {}, {}, {}, "1.1.1.1", false, true, {}},
        {"markers are case-sensitive",
         {"! joining game 'j' place 7", "client:disconnect", "udmux address = 1.2.3.4,"},
         {}, {}, {}, {}, false, false, {}},
    };
    for (const auto& c : cases) {
        // Fresh facts for each case, but shared by its lines, since rules such as the rejoin or
        // the accepted connection depend on what came before.
        LogFacts f;
        for (auto l : c.lines) apply_line(f, l);
        EXPECT_EQ(f.job_id, c.job) << c.name;
        EXPECT_EQ(f.place_id, c.place) << c.name;
        EXPECT_EQ(f.universe_id, c.universe) << c.name;
        EXPECT_EQ(f.server_ip, c.server) << c.name;
        EXPECT_EQ(f.join_seen, c.join_seen) << c.name;
        EXPECT_EQ(f.disconnected, c.disconnected) << c.name;
        EXPECT_EQ(std::vector<std::string>(f.denied_flags.begin(), f.denied_flags.end()), c.denied) << c.name;
    }
}

TEST(MarkerScan, EveryImplementationFindsEveryMarkerAtEveryPlace) {
    // Positions around the vector widths and the end of the text, where the wide loops hand
    // over to the narrow ones.
    for (const auto& finder : marker_finders()) {
        for (std::string_view marker : kRuleMarkers) {
            // The filler 'C' is also the first letter of Client:Disconnect and Connection
            // accepted, so a search by first letter meets a false start at every byte before the
            // marker.
            for (std::size_t before = 0; before < 80; ++before) {
                for (std::size_t after : {0u, 1u, 17u, 40u}) {
                    std::string text = std::string(before, 'C') + std::string(marker) + std::string(after, 'D');
                    EXPECT_EQ(finder.find(text.data(), 0, text.size()), before) << finder.name << " " << marker;
                    // Cut by one byte it is no marker; neither is a changed last byte.
                    std::string cut = text.substr(0, before + marker.size() - 1);
                    // With three bytes of filler and a marker of 17, the last marker byte has
                    // index 19 and the cut text has length 19. A finder that compares past the
                    // given end would still report a match.
                    EXPECT_EQ(finder.find(cut.data(), 0, cut.size()), std::string_view::npos) << finder.name;
                    // Flipping this bit always changes the byte, and for a letter it changes only
                    // the case, so a comparison that ignores case or stops one byte early is
                    // caught.
                    text[before + marker.size() - 1] ^= 0x20;
                    EXPECT_EQ(finder.find(text.data(), 0, text.size()), std::string_view::npos) << finder.name;
                }
            }
        }
    }
}

TEST(MarkerScan, EveryImplementationParsesGeneratedLogsLikeThePlainSplit) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round) {
        std::string text = random_log(rng, 1 + rng() % 300);
        if (rng() % 2) text.resize(rng() % (text.size() + 1));  // ends inside a line
        // The cut can fall inside a character. reference_parse answers such text with empty facts,
        // whereas apply_lines is called here on the text directly, so the two are compared on
        // valid text only.
        if (!is_valid_utf8(text)) continue;
        LogScan expected = reference_parse(text);
        for (const auto& finder : marker_finders()) {
            LogFacts got;
            // The same text goes through every finder with new facts each time; a difference then
            // points to the finder named in the message.
            apply_lines(got, text, finder.find);
            EXPECT_EQ(got, expected.facts) << finder.name << " round " << round;
        }
    }
}

// Reading through the file reader: whole-file answers, resumed answers and what they read.
class LogReaderTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path log = dir / "0.1_20240501T100000Z_Player_ABC_last.log";

    std::string contents() { return read_text(log); }
    // Compares an answer with the file as it is now, in two ways: with the plain parse and with a
    // reader that has no memory. The file must not change between the read and this call. Using a
    // separate reader leaves the state and byte count of the tested one alone.
    void expect_same_as_full_parse(const LogScan& got, const std::string& what) {
        std::string text = contents();
        LogScan expected = reference_parse(text);
        EXPECT_EQ(got.parsed, expected.parsed) << what;
        EXPECT_EQ(got.facts, expected.facts) << what;
        LogReader fresh;
        LogScan full = fresh.read(log);
        EXPECT_EQ(got.parsed, full.parsed) << what;
        EXPECT_EQ(got.facts, full.facts) << what;
    }
};

TEST_F(LogReaderTest, AppendsInPiecesGiveTheFullParse) {
    std::mt19937 rng(99);
    for (int round = 0; round < 12; ++round) {
        std::string text = random_log(rng, 400 + rng() % 400);
        write_text(log, "");
        // One reader lives through a whole round, so every read but the first starts from
        // remembered state.
        LogReader reader;
        std::size_t at = 0;
        while (at < text.size()) {
            // Piece ends anywhere: inside a line, between CR and LF, inside a character.
            std::size_t n = std::min<std::size_t>(text.size() - at, 1 + rng() % 3000);
            append_bytes(log, std::string_view(text).substr(at, n));
            at += n;
            // Checked after each piece and not just at the end. When a piece stops inside a
            // character the expected answer is not parsed, and the next read has to recover from
            // that.
            LogScan got = reader.read(log);
            expect_same_as_full_parse(got, "round " + std::to_string(round) + " at " + std::to_string(at));
        }
    }
}

TEST_F(LogReaderTest, RepeatPollReadsOnlyTheAppendAndTheUnfinishedLine) {
    std::string big;
    // 20000 lines come to 768890 bytes, far above the limits checked below, so reading the file
    // from its start again cannot pass.
    for (int i = 0; i < 20000; ++i) big += "2024 [FLog::Output] chatter line " + std::to_string(i) + "\n";
    // The text after the last newline is an unfinished line. The append below completes it, and
    // the join is recognised on the joined line "partial line ! Joining game 'j' place 42".
    write_text(log, big + "Denied local configuration for: FFlagOne\npartial ");
    LogReader reader;
    LogScan first = reader.read(log);
    ASSERT_TRUE(first.parsed);
    EXPECT_GE(reader.last_bytes_read(), big.size());

    append_bytes(log, "line ! Joining game 'j' place 42\nUDMUX Address = 128.116.5.5, x\n");
    LogScan second = reader.read(log);
    expect_same_as_full_parse(second, "after append");
    EXPECT_EQ(second.facts.place_id, Opt("42"));
    // The append has 64 bytes and the unfinished "partial " another 8. The limit of 400 leaves
    // room for bytes the reader looks at again to recognise the file.
    EXPECT_LT(reader.last_bytes_read(), 400u);

    LogScan unchanged = reader.read(log);
    EXPECT_EQ(unchanged.facts, second.facts);
    // Nothing was added, so a poll may cost only what it takes to find that out, and the facts
    // must still be the complete ones.
    EXPECT_LT(reader.last_bytes_read(), 200u);
}

TEST_F(LogReaderTest, SplitCharacterIsInvalidUntilItsLastByteArrives) {
    const std::string flag = "Denied local configuration for: FFlag\u65e5";  // ends in a 3-byte character
    // Leaves out the third byte of the final character, as when a poll falls in the middle of a
    // write. The valid join on the first line does not save the answer.
    write_text(log, "! Joining game 'j' place 1\n" + flag.substr(0, flag.size() - 1));
    LogReader reader;
    LogScan split = reader.read(log);
    EXPECT_FALSE(split.parsed);  // the file as it is now is not UTF-8
    expect_same_as_full_parse(split, "split");
    // Adds just the missing byte and a newline. A reader that held on to its earlier verdict, or
    // dropped the two bytes it had already seen, would miss the flag.
    append_bytes(log, flag.substr(flag.size() - 1) + "\n");
    LogScan whole = reader.read(log);
    ASSERT_TRUE(whole.parsed);
    EXPECT_EQ(whole.facts.denied_flags.count("FFlag\u65e5"), 1u);
    expect_same_as_full_parse(whole, "whole");
}

TEST_F(LogReaderTest, InvalidBytesInAFinishedLineStayInvalid) {
    // FF cannot occur in UTF-8, and the newline after it ends the line, so unlike a split
    // character no later byte can repair it.
    write_text(log, "! Joining game 'j' place 1\nbad \xff byte\n");
    LogReader reader;
    EXPECT_FALSE(reader.read(log).parsed);
    append_bytes(log, "Client:Disconnect\n");
    LogScan again = reader.read(log);
    EXPECT_FALSE(again.parsed);
    // Neither the join before the bad line nor the disconnect after it may show up as a partial
    // result.
    EXPECT_EQ(again.facts, LogFacts{});
    expect_same_as_full_parse(again, "after append");
}

TEST_F(LogReaderTest, ReplacedTruncatedOrRewrittenFilesAreParsedAgain) {
    const std::string a = "! Joining game 'first' place 111\n";
    const std::string b = "Denied local configuration for: FFlagAAAA\n";
    const std::string c = "UDMUX Address = 128.116.1.1, x\n";
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps run in this order on one file and one reader, each starting from what the step
    // before left, including its appended line.
    const Step steps[] = {
        {"truncated and shorter", [&] { write_text(log, a); }},
        {"truncated and rewritten longer", [&] { write_text(log, c + c + c + b); }},
        {"rewritten in place, same size",
         [&] {
             std::string t = contents();
             t[0] = 'X';  // only the first byte changed
             write_text(log, t);
         }},
        {"emptied", [&] { write_text(log, ""); }},
    };
    // The reader first sees 110 bytes that end in an unfinished line. Step one then leaves 33
    // bytes, 69 after its append, and step two writes 135, so the file is first shorter and then
    // longer than what was last read.
    write_text(log, a + b + c + "tail");
    LogReader reader;
    reader.read(log);
    for (const auto& s : steps) {
        s.change();
        expect_same_as_full_parse(reader.read(log), s.name);
        // Reading once more after an append shows that the state kept from the new parse is itself
        // fit to resume from.
        append_bytes(log, "Connection accepted from 10.0.0.1|1\n");
        expect_same_as_full_parse(reader.read(log), std::string(s.name) + " then appended");
    }
}

TEST_F(LogReaderTest, AnotherFileWithTheSameStartAndResumeBytesIsParsedAgain) {
    // Only the file's identity tells these two apart: same size, same first bytes, same bytes
    // before the resume point.
    const std::string a = "! Joining game 'first' place 111\n";
    // These 84 bytes are the same in both files and stand between the differing flag name and the
    // resume point, which keeps the difference away from the bytes just before that point.
    const std::string c = "UDMUX Address = 128.116.1.1, Port = 55000 | RCC Server Address = 10.1.1.1, Port = 1\n";
    write_text(log, a + "Denied local configuration for: FFlagAAAA\n" + c);
    LogReader reader;
    reader.read(log);
    fs::path other = dir / "other.tmp";
    write_text(other, a + "Denied local configuration for: FFlagBBBB\n" + c);
    // The new content is written to a second file and moved over the log, because writing to the
    // log's own path would keep its identity and test something else.
    fs::rename(other, log);
    LogScan s = reader.read(log);
    EXPECT_EQ(s.facts.denied_flags, (std::set<std::string, std::less<>>{"FFlagBBBB"}));
    expect_same_as_full_parse(s, "replaced");
}

TEST_F(LogReaderTest, RewrittenInPlaceBehindTheSameStartIsParsedAgain) {
    // Same file, same first bytes, longer than before: only the bytes before the resume point
    // show that it was written anew.
    const std::string head = "2024-05-01T10:00:00.000Z,1.0,6f2c,6 [FLog::Output] ! Joining game 'j' place 111\n";
    // The flag name stands just ahead of the short last line, so it lies close before the point
    // where the next read would resume.
    write_text(log, head + "Denied local configuration for: FFlagAAAA\nx\n");
    LogReader reader;
    reader.read(log);
    // Up to "x" and its newline the length is unchanged, and "more" looks like an append. Resuming
    // there would keep FFlagAAAA and never see FFlagBBBB.
    write_text(log, head + "Denied local configuration for: FFlagBBBB\nx\nmore\n");
    LogScan s = reader.read(log);
    EXPECT_EQ(s.facts.denied_flags, (std::set<std::string, std::less<>>{"FFlagBBBB"}));
    expect_same_as_full_parse(s, "rewritten");
}

TEST_F(LogReaderTest, LogHeldOpenByItsWriterIsRead) {
    // The game keeps its log open for writing the whole session.
    std::ofstream writer(log, std::ios::binary);
    // The flush moves the text out of the stream's buffer while the file stays open. On Windows
    // the reader can open it only if it allows another handle to write.
    writer << "! Joining game 'j' place 1\n" << std::flush;
    LogReader reader;
    LogScan s = reader.read(log);
    EXPECT_TRUE(s.parsed);
    EXPECT_EQ(s.facts.place_id, Opt("1"));
    writer << "Client:Disconnect\n" << std::flush;
    // The second line arrives through the same open handle, so reading must neither have disturbed
    // the writer nor depend on the file being closed.
    EXPECT_TRUE(reader.read(log).facts.disconnected);
}

TEST_F(LogReaderTest, MissingFileIsNotParsed) {
    LogReader reader;
    // A file that is not there is an ordinary answer, not an exception: not parsed, and without a
    // modification time.
    LogScan s = reader.read(dir / "nothing_Player_.log");
    EXPECT_FALSE(s.parsed);
    EXPECT_FALSE(s.modified_unix.has_value());
}
