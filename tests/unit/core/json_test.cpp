#include <gtest/gtest.h>

#include "core/json.hpp"

using namespace kestrel;

TEST(Json, RoundTripKeepsNumberTextAndKeyOrder) {
    const char* text = R"({"b":1.50,"a":240,"c":true,"d":-0,"e":1e3,"f":[],"g":{},"h":"x\"y\\z\n"})";
    auto j = parse_json(text);
    ASSERT_TRUE(j) << j.error();
    EXPECT_EQ(to_compact_json(*j), text);
    EXPECT_EQ(j->as_object()[0].first, "b");
    EXPECT_FALSE(j->find("b")->is_integer());
    EXPECT_TRUE(j->find("a")->is_integer());
    EXPECT_FALSE(j->find("e")->is_integer());
}

TEST(Json, PrettyFormat) {
    auto j = parse_json(R"({"A":1,"B":true,"list":["x",{}],"empty":[],"obj":{"k":null}})");
    ASSERT_TRUE(j);
    EXPECT_EQ(to_pretty_json(*j),
              "{\n  \"A\": 1,\n  \"B\": true,\n  \"list\": [\n    \"x\",\n    {}\n  ],\n  \"empty\": [],\n"
              "  \"obj\": {\n    \"k\": null\n  }\n}");
    EXPECT_EQ(to_pretty_json(Json::object()), "{}");
}

TEST(Json, ReaderErrors) {
    struct Case {
        const char* text;
        bool reject_duplicates;
        bool ok;
    } cases[] = {
        {R"({"a":1,"a":2})", false, true},
        {R"({"a":1,"a":2})", true, false},
        {R"({"a":{"b":1,"b":2}})", true, false},
        {R"({"a":1} x)", false, false},
        {R"({"a":1}   )", false, true},
        {"{\"a\":\"\xff\"}", false, false},
        {"[1,2", false, false},
        {"", false, false},
        {"nul", false, false},
    };
    for (const auto& c : cases) {
        auto j = parse_json(c.text, {.reject_duplicate_keys = c.reject_duplicates});
        EXPECT_EQ(j.has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(j.error().empty());
        }
    }
    auto dup = parse_json(R"({"a":1,"a":2})");
    ASSERT_TRUE(dup);
    EXPECT_EQ(dup->as_object().size(), 2u);
}

TEST(Json, NumericViews) {
    EXPECT_EQ(parse_json("2147483648")->to_int64(), 2147483648);
    EXPECT_FALSE(parse_json("2.0")->to_int64());
    EXPECT_EQ(parse_json("4294967295")->to_uint64(), 4294967295u);
    EXPECT_FALSE(parse_json("-1")->to_uint64());
    EXPECT_FALSE(parse_json("1e400")->to_float());
    EXPECT_EQ(parse_json("1e-400")->to_float(), 0.0f);
    EXPECT_EQ(Json::from_float(0.85f).as_number().text, "0.85");
    EXPECT_EQ(Json::from_float(1.0f).as_number().text, "1.0");
    EXPECT_EQ(Json::from_float(7.5f).as_number().text, "7.5");
}

TEST(Json, LargeStringArrivesWhole) {
    std::string big(20 << 20, 'A');
    auto j = parse_json("{\"dataBase64\":\"" + big + "\"}");
    ASSERT_TRUE(j);
    EXPECT_EQ(j->find("dataBase64")->as_string().size(), big.size());
}

TEST(Json, ControlCharactersEscaped) {
    EXPECT_EQ(to_compact_json(Json(std::string("a\x01\tb"))), "\"a\\u0001\\tb\"");
    EXPECT_EQ(to_compact_json(Json("é")), "\"é\"");
}

// Whatever bytes a string holds, what the writer gives is JSON that reads back: an invalid
// sequence (a character cut in two, a stray byte) is written as U+FFFD.
TEST(Json, InvalidUtf8IsNeverWritten) {
    struct Case {
        std::string text;
        std::string written;
    } cases[] = {
        {"head \xc3", "\"head \xef\xbf\xbd\""},
        {"\xf0\x9f\x98", "\"\xef\xbf\xbd\""},
        {"a\xff" "b\"", "\"a\xef\xbf\xbd" "b\\\"\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    };
    for (const auto& c : cases) {
        Json o = Json::object();
        o.push(c.text, Json(c.text));
        const std::string text = to_pretty_json(o);
        EXPECT_TRUE(parse_json(text)) << text;
        EXPECT_EQ(to_compact_json(Json(c.text)), c.written);
    }
}
