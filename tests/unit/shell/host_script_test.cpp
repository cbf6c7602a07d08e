// The GTK window's sender key: made fresh per window, carried by the injected script only, and
// compared whole.
#include <gtest/gtest.h>

#include <string>

#include "shell/host_script.hpp"

using namespace kestrel::shell;

namespace {

TEST(SenderKey, NewKeysAreLongHexAndDiffer) {
    const std::string a = new_sender_key(), b = new_sender_key();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
}

TEST(SenderKey, OnlyTheWholeKeyCounts) {
    struct Case {
        const char* expected;
        const char* given;
        bool accepted;
    };
    const Case cases[] = {
        {"0123abcd", "0123abcd", true},  {"0123abcd", "0123abce", false}, {"0123abcd", "0123abc", false},
        {"0123abcd", "0123abcd0", false}, {"0123abcd", "", false},        {"", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_sender_key(c.expected, c.given), c.accepted) << c.expected << " " << c.given;
}

TEST(SenderKey, TheScriptHoldsTheKeyAndNothingElseOfIt) {
    const std::string script = webkit_host_script("ab12");
    EXPECT_NE(script.find("var key = 'ab12';"), std::string::npos);
    // Characters that could end the script's string are dropped.
    const std::string hostile = webkit_host_script("ab'+alert(1)+'\\\n12");
    EXPECT_NE(hostile.find("var key = 'abalert112';"), std::string::npos);
    // The window-less script carries no key, which no window accepts.
    EXPECT_NE(std::string(host_script(HostTransport::WebKit)).find("var key = '';"), std::string::npos);
}

}  // namespace
