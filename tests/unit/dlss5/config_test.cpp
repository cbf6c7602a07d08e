// The config argument as the argument reader checks it and as it reaches the engine.
#include <gtest/gtest.h>

#include <cmath>

#include "dlss5/dlss5.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Builds JSON configs from one complete base and sends them down two paths: the update_dlss5
// command, whose argument check has to answer null or an exact error text, and read_config, whose
// parsed fields are compared directly. The first path shows which texts are refused, the second
// that accepted numbers are passed on unclamped. The base has no braces, so a case can append
// further members.
constexpr const char* kBase =
    R"("style":1,"intensity":0.85,"localTone":1,"localStructure":1.25,"skinStructure":2,"autoMask":1,"passCount":3)";

// The extra text is empty or starts with a comma, because it directly follows the last base
// member: "passCount":3,"renderScale":null}.
std::string with(const std::string& extra) { return std::string("{") + kBase + extra + "}"; }

TEST(Dlss5Config, ArgumentReaderAcceptsAndRejects) {
    Sandbox sandbox;
    struct Case {
        std::string config;
        std::string error;  // empty: accepted
    };
    const std::string prefix = "Invalid argument \"config\" for command \"update_dlss5\": ";
    // Each refused object departs from an acceptable one in a single member. 2147483648 is one
    // above the largest 32-bit integer, and a null renderScale is refused although leaving it out
    // is allowed.
    const Case cases[] = {
        {with(""), ""},
        {with(R"(,"renderScale":0.75,"other":"ignored")"), ""},
        {with(R"(,"renderScale":1e60)"), ""},  // any number
        {R"({"style":0,"intensity":1,"localTone":0,"localStructure":0,"skinStructure":0,"autoMask":true,"passCount":1})",
         prefix + "\"autoMask\" must be a 32-bit integer."},
        {R"({"style":0,"intensity":1,"localTone":0,"localStructure":0,"skinStructure":0,"autoMask":1.5,"passCount":1})",
         prefix + "\"autoMask\" must be a 32-bit integer."},
        {R"({"style":2147483648,"intensity":1,"localTone":0,"localStructure":0,"skinStructure":0,"autoMask":0,"passCount":1})",
         prefix + "\"style\" must be a 32-bit integer."},
        {R"({"style":0,"intensity":"1","localTone":0,"localStructure":0,"skinStructure":0,"autoMask":0,"passCount":1})",
         prefix + "\"intensity\" must be a number."},
        {R"({"style":0,"intensity":1,"localTone":0,"localStructure":0,"skinStructure":0,"autoMask":0})",
         prefix + "\"passCount\" is missing."},
        {with(R"(,"renderScale":null)"), prefix + "\"renderScale\" must be a number."},
        {"[]", prefix + "must be an object."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        auto r = call("update_dlss5", {{"config", parse(c.config)}});
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_TRUE(r->is_null());
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(Dlss5Config, ValuesReachTheEngineAsParsed) {
    dlss5::Config c = *dlss5::read_config(parse(with("")));
    EXPECT_EQ(c.style, 1);
    // The field holds the value rounded to float, so the literal needs its f: 0.85 as a double
    // would compare unequal.
    EXPECT_EQ(c.intensity, 0.85f);
    EXPECT_EQ(c.localStructure, 1.25f);
    EXPECT_EQ(c.skinStructure, 2.0f);
    EXPECT_EQ(c.autoMask, 1);
    EXPECT_EQ(c.passCount, 3);
    EXPECT_EQ(c.renderScale, 0.5f) << "missing renderScale means 0.5";

    c = *dlss5::read_config(parse(R"({"style":-7,"intensity":-2.5,"localTone":9,"localStructure":0,"skinStructure":0,)"
                                 R"("autoMask":-3,"passCount":99,"renderScale":-1e300})"));
    EXPECT_EQ(c.style, -7);  // no clamping here
    EXPECT_EQ(c.intensity, -2.5f);
    EXPECT_EQ(c.autoMask, -3);
    EXPECT_EQ(c.passCount, 99);
    // -1e300 fits a double but lies beyond the float range, so it arrives as minus infinity.
    EXPECT_TRUE(std::isinf(c.renderScale) && c.renderScale < 0);
}

}  // namespace
