#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "activity/names.hpp"
#include "core/text.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/web.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::activity;
using namespace kestrel::test;
using namespace std::chrono_literals;

namespace {

// Nothing in this program may reach the real geolocation service: unless a test points the
// lookups at a server of its own, they go to a loopback port where nothing listens.
constexpr const char* kNowhere = "127.0.0.1:1";
// The variable exists only so that the call runs during static initialisation, before any test of
// this file starts a lookup.
const bool kNoRealService = [] {
    set_geo_host_for_tests(kNowhere);
    return true;
}();

// The finished lookup's region; waits while the lookup runs, up to a generous bound.
std::optional<std::string> wait_for_region(const std::string& address) {
    // A steady clock keeps the bound right when the system time is changed. On expiry the caller
    // gets nullopt, so a stuck lookup fails one comparison and does not hang the run.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // This loop only watches and never asks: callers must call region_of first. A lookup that
        // has ended without a stored region is polled on until the deadline.
        if (!region_lookup_pending(address))
            if (auto r = cached_region(address)) return r;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

}  // namespace

// The place is matched as exact text, not as a number: a leading zero or a trailing space makes
// another place, which gets "Place " and the text as it came. Two places may share one name.
TEST(GameNames, KnownPlacesAndOthers) {
    const std::pair<const char*, const char*> cases[] = {
        {"189707", "Natural Disaster Survival"},
        {"10449761463", "The Strongest Battlegrounds"},
        {"13076380114", "The Strongest Battlegrounds"},
        {"4442272183", "Blox Fruits"},
        {"17625359962", "RIVALS"},
        {"0189707", "Place 0189707"},
        {"189707 ", "Place 189707 "},
        {"999", "Place 999"},
    };
    for (const auto& [place, name] : cases) EXPECT_EQ(game_name(place), name) << place;
}

// The page shows a game name and a region in one short line: longer texts end in "…" after 63
// characters (not bytes), and a cut never splits a character.
TEST(PageText, LongTextsEndInAnEllipsis) {
    // The widths differ so that a cut counted in bytes shows up: 63 bytes would hold 31 and a half
    // of these two-byte characters.
    const std::string e = "\u00e9";          // 2 bytes
    const std::string han = "\u4e2d";        // 3 bytes
    const std::string face = "\U0001F600";   // 4 bytes
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // 64 characters still fit; 65 become 63 and the ellipsis, so a result never exceeds 64. In the
    // mixed row, 62 letters, two faces and "b" make 65 characters, of which the letters and one
    // face stay.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Frankfurt am Main, DE", "Frankfurt am Main, DE"},
        {times("a", 64), times("a", 64)},
        {times("a", 65), times("a", 63) + "\u2026"},
        {times(e, 64), times(e, 64)},
        {times(e, 65), times(e, 63) + "\u2026"},
        {times(han, 200), times(han, 63) + "\u2026"},
        {"a" + times(face, 100), "a" + times(face, 62) + "\u2026"},
        {times("a", 62) + face + face + "b", times("a", 62) + face + "\u2026"},
        // Bytes that are not UTF-8 count as one replacement character each.
        {std::string(70, '\xff'), times("\ufffd", 63) + "\u2026"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(fit_for_page(in), out) << in;
        // Checked apart from the text itself, since the row of 0xff bytes starts from input that
        // is not valid UTF-8.
        EXPECT_TRUE(is_valid_utf8(fit_for_page(in))) << in;
    }
}

TEST(PageText, GameNamesAndAddressesAreCut) {
    const std::string place(5000, '7');
    const std::string name = game_name(place);
    // "Place " takes 6 of the 63 characters, which leaves room for 57 digits.
    EXPECT_EQ(name, "Place " + std::string(57, '7') + "\u2026");
    // An address shows itself until its lookup answers: cut the same way.
    const std::string address(300, '1');
    // No service answers here, so the finished lookup falls back to the address too. The shown
    // text must therefore stay the same before, at and after the answer.
    EXPECT_EQ(region_of(address), std::string(63, '1') + "\u2026");
    EXPECT_EQ(wait_for_region(address), std::optional<std::string>(std::string(63, '1') + "\u2026"));
    EXPECT_EQ(region_of(address), std::string(63, '1') + "\u2026");
}

TEST(RegionLookup, AddressCleaningAndWhichAddressesGoOut) {
    struct Case {
        const char* address;
        const char* cleaned;
        bool network;
    };
    // Cleaning keeps digits and dots and drops everything else, so the quotes and command words of
    // the last row leave just "9".
    const Case cases[] = {
        {"128.116.3.4", "128.116.3.4", true},
        {"172.16.0.9", "172.16.0.9", true},
        {"192.168.1.20", "192.168.1.20", false},
        {"10.1.2.3", "10.1.2.3", false},
        {"127.0.0.1", "127.0.0.1", false},
        {"1.2.3.4:55000", "1.2.3.455000", true},
        {"ip-10.0.0.1", "10.0.0.1", false},
        {"server", "", false},
        {"'; Remove-Item x; '9", "9", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_address(c.address), c.cleaned) << c.address;
        EXPECT_EQ(needs_network_lookup(clean_address(c.address)), c.network) << c.address;
    }
}

TEST(RegionLookup, ScriptIsTheBoundedRequest) {
    EXPECT_EQ(region_lookup_script("geo.example:8080", "128.116.3.4"),
              platform::bounded_web_functions() +
                  "$a = Get-BoundedAnswer 'http://geo.example:8080/json/128.116.3.4?fields=status,city,region,"
                  "countryCode' 3 16384; if ($a -and $a.Status -lt 400) { $r = "
                  "[Text.Encoding]::UTF8.GetString($a.Bytes) | ConvertFrom-Json; if ($r.status -eq 'success') { "
                  "Write-Output \"$($r.city), $($r.countryCode)\" } }");
}

TEST(RegionLookup, TextWithoutDigitsOrDotsBecomesEmptyWithoutAsking) {
    const std::string address = "no-address-here";
    // While pending, the raw text is shown, not its cleaned form. The finished region is then an
    // empty string, which is a stored answer and differs from nullopt.
    EXPECT_EQ(region_of(address), address);
    EXPECT_EQ(wait_for_region(address), std::optional<std::string>(""));
    EXPECT_EQ(region_of(address), "");
}

#ifndef _WIN32

namespace {

// A geolocation service on 127.0.0.1 that answers from a table and records each request.
class GeoServer {
public:
    // Members are built before this body runs, so http_ already has its host. From here on new
    // lookups reach this server.
    GeoServer() { set_geo_host_for_tests(http_.host()); }
    // The order matters: new lookups are first turned away from this server, then held replies are
    // let go. http_ is destroyed next, and a reply still waiting would delay its stop by up to 15
    // seconds.
    ~GeoServer() {
        set_geo_host_for_tests(kNowhere);
        release();
    }

    std::string host() const { return http_.host(); }
    void answer(const std::string& address, std::string body) {
        std::lock_guard g(m_);
        bodies_[address] = std::move(body);
    }
    // An answer that never ends, its length header left out.
    void answer_endlessly(const std::string& address) {
        std::lock_guard g(m_);
        endless_.insert(address);
    }
    std::size_t body_bytes_sent() const { return http_.body_bytes_sent(); }
    // Answers wait until release(): a lookup stays pending meanwhile.
    void hold() {
        std::lock_guard g(m_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard g(m_);
            held_ = false;
        }
        cv_.notify_all();
    }
    std::vector<std::string> requests() {
        std::lock_guard g(m_);
        return requests_;
    }

private:
    // "/json/ADDRESS?fields=..."
    LoopbackHttpServer::Reply reply(const std::string& target) {
        std::string address = target.substr(0, target.find('?'));
        if (address.starts_with("/json/")) address.erase(0, 6);
        std::string body = R"({"status":"fail","message":"invalid query"})";
        {
            std::unique_lock g(m_);
            requests_.push_back(target);
            cv_.wait_for(g, 15s, [&] { return !held_; });
            if (auto it = bodies_.find(address); it != bodies_.end()) body = it->second;
            if (endless_.contains(address))
                return {200, R"({"status":"success","city":")" + std::string(64 * 1024, 'x'),
                        "application/json; charset=utf-8", "", true, ""};
        }
        return {200, body, "application/json; charset=utf-8"};
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    std::map<std::string, std::string> bodies_;
    std::set<std::string> endless_;
    std::vector<std::string> requests_;
    // Last: it stops (and stops calling reply) before the members above go away.
    LoopbackHttpServer http_{[this](const std::string& target) { return reply(target); }};
};

}  // namespace

TEST(RegionLookup, NewAddressShowsItselfUntilItsOneLookupAnswers) {
    GeoServer server;
    const std::string address = "203.0.113.7";
    server.answer(address, R"({"status":"success","city":"Frankfurt am Main","region":"HE","countryCode":"DE"})");
    // Must come before the first region_of: otherwise the answer could arrive early and the checks
    // for a pending lookup would depend on timing.
    server.hold();
    EXPECT_EQ(region_of(address), address);
    EXPECT_EQ(region_of(address), address);  // still pending: no second lookup
    EXPECT_TRUE(region_lookup_pending(address));
    server.release();
    EXPECT_EQ(wait_for_region(address), std::optional<std::string>("Frankfurt am Main, DE"));
    EXPECT_EQ(region_of(address), "Frankfurt am Main, DE");
    // Three calls of region_of, two while pending and one after the answer, must leave a single
    // request.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/json/203.0.113.7?fields=status,city,region,countryCode"});
}

TEST(RegionLookup, AnswersFailuresAndAddressesThatStayLocal) {
    GeoServer server;
    struct Case {
        const char* address;
        const char* body;  // nullptr: the service's failure answer
        const char* region;
        bool asked;
    };
    const Case cases[] = {
        {"172.16.0.9", R"({"status":"success","city":"Sydney","countryCode":"AU"})", "Sydney, AU", true},
        {"198.51.100.5", R"({"status":"success","city":"","region":"","countryCode":""})", "198.51.100.5", true},
        {"198.51.100.6", nullptr, "198.51.100.6", true},
        {"198.51.100.8", "not json", "198.51.100.8", true},
        {"198.51.100.9:55000", R"({"status":"success","city":"Nowhere","countryCode":"ZZ"})", "198.51.100.955000", true},
        {"192.168.1.20", nullptr, "192.168.1.20", false},
        {"10.1.2.3", nullptr, "10.1.2.3", false},
        {"127.0.0.1", nullptr, "127.0.0.1", false},
    };
    for (const auto& c : cases)
        if (c.body) server.answer(c.address, c.body);
    // All lookups are started before the first is awaited, so several can be pending together
    // without mixing up their answers.
    for (const auto& c : cases) EXPECT_EQ(region_of(c.address), c.address);
    // Empty fields, a failure status and a body that is not JSON all end in the cleaned address,
    // never in an empty or partial region.
    for (const auto& c : cases) EXPECT_EQ(wait_for_region(c.address), std::optional<std::string>(c.region)) << c.address;
    auto requests = server.requests();
    for (const auto& c : cases) {
        std::string target = "/json/" + clean_address(c.address) + "?fields=status,city,region,countryCode";
        EXPECT_EQ(std::count(requests.begin(), requests.end(), target), c.asked ? 1 : 0) << c.address;
    }
    // The five rows marked as asked. The total also catches a request whose target matches none of
    // the rows above.
    EXPECT_EQ(requests.size(), 5u);
}

TEST(RegionLookup, ALongRegionIsCut) {
    GeoServer server;
    const std::string address = "203.0.113.70";
    std::string city;
    // Nine characters each time, 360 in all. The 63 that stay are seven whole repeats, so the cut
    // falls right behind a two-byte character.
    for (int i = 0; i < 40; ++i) city += "Llanfair\u00e9";
    server.answer(address, R"({"status":"success","city":")" + city + R"(","countryCode":"GB"})");
    EXPECT_EQ(region_of(address), address);
    auto region = wait_for_region(address);
    ASSERT_TRUE(region);
    EXPECT_EQ(*region, fit_for_page(city + ", GB"));
    EXPECT_TRUE(region->ends_with("\u2026"));
    EXPECT_EQ(region_of(address), *region);
}

TEST(RegionLookup, HostileAnswersNeitherExhaustMemoryNorReachThePageAsTheyAre) {
    GeoServer server;
    server.answer_endlessly("203.0.113.80");
    // Direction overrides and control characters go; the rest is text for the page to escape.
    server.answer("203.0.113.81", R"({"status":"success","city":"<b>Evil\u202e</b>\u0007\u2066x","countryCode":"GB"})");
    for (const char* address : {"203.0.113.80", "203.0.113.81"}) EXPECT_EQ(region_of(address), address);
    EXPECT_EQ(wait_for_region("203.0.113.80"), std::optional<std::string>("203.0.113.80"));
    EXPECT_EQ(wait_for_region("203.0.113.81"), std::optional<std::string>("<b>Evil</b>x, GB"));
    EXPECT_LT(server.body_bytes_sent(), std::size_t{32} << 20);
}

TEST(RegionLookup, UnreachableServiceGivesTheCleanedAddress) {
    // No server: the lookups go to a loopback port where nothing listens.
    EXPECT_EQ(look_up_region("203.0.113.99"), "203.0.113.99");
}

#else  // Windows: the lookup is the PowerShell script.

TEST(RegionLookup, PowerShellPrintsTheRegion) {
    FakePowerShell ps;
    // The line breaks and spaces around the text must not reach the page.
    ps.prints("\r\nTokyo, JP  \r\n");
    const std::string address = "203.0.113.7";
    EXPECT_EQ(region_of(address), address);
    EXPECT_EQ(wait_for_region(address), std::optional<std::string>("Tokyo, JP"));
    // The whole script has to arrive as one argument after "-Command". It names kNowhere because
    // this test sets no other host; the region comes from the fake's output alone.
    EXPECT_EQ(ps.args(), (std::vector<std::string>{"-NoProfile", "-Command", region_lookup_script(kNowhere, address)}));
}

TEST(RegionLookup, ALongPrintedRegionIsCut) {
    FakePowerShell ps;
    ps.prints(std::string(100, 'x') + ", JP\r\n");
    const std::string address = "203.0.113.71";
    EXPECT_EQ(region_of(address), address);
    EXPECT_EQ(wait_for_region(address), std::optional<std::string>(std::string(63, 'x') + "\u2026"));
}

TEST(RegionLookup, LoneCommaOrNothingGivesTheCleanedAddress) {
    // A lone comma is what the script prints when city and country code are both empty; no output
    // is what it prints on a failure status.
    for (std::string_view prints : {" ,\r\n", ""}) {
        FakePowerShell ps;
        ps.prints(prints);
        const std::string address = prints.empty() ? "198.51.100.6:1" : "198.51.100.5";
        EXPECT_EQ(region_of(address), address);
        EXPECT_EQ(wait_for_region(address), std::optional<std::string>(clean_address(address)));
        // Proves that the fallback came from judging the output and not from skipping the lookup.
        EXPECT_TRUE(ps.ran());
    }
}

TEST(RegionLookup, PrivateAddressesRunNoPowerShell) {
    FakePowerShell ps;
    // If PowerShell did run, this text would appear as the region and fail the comparisons below.
    ps.prints("Somewhere, XX");
    for (std::string address : {"192.168.1.20", "10.1.2.3", "127.0.0.1"}) {
        EXPECT_EQ(region_of(address), address);
        EXPECT_EQ(wait_for_region(address), std::optional<std::string>(address));
    }
    EXPECT_FALSE(ps.ran());
}

#endif
