// The game-link handler: which links are taken, and the registration with the desktop, made and
// undone in a private home (Linux) or the Wine prefix's registry (Windows).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "app/settings.hpp"
#include "links/links.hpp"
#include "platform/link_handler.hpp"
#include "platform/instance.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

TEST(GameLinks, OnlyTheGamesLinksArePassedOnUntouched) {
    struct Case {
        const char* name;
        std::string link;
        bool taken;
        const char* reason;
    };
    const std::string ticket(3000, 'A');
    const Case cases[] = {
        {"start link", "roblox://experiences/start?placeId=1818&gameInstanceId=a b\"c&x=1", true, ""},
        {"player link with a ticket", "roblox-player:1+launchmode:play+gameinfo:" + ticket + "+placelauncherurl:https%3A%2F%2F", true, ""},
        {"scheme in capitals", "ROBLOX://experiences/start?placeId=1", true, ""},
        {"web page", "https://www.roblox.com/games/1", false, "Only Roblox game links"},
        {"script", "javascript:alert(1)", false, "Only Roblox game links"},
        {"a file", "file:///etc/passwd", false, "Only Roblox game links"},
        {"look-alike scheme", "robloxx://experiences/start", false, "Only Roblox game links"},
        {"no scheme", "experiences/start", false, "Only Roblox game links"},
        {"empty", "", false, "Only Roblox game links"},
        {"a megabyte", "roblox://" + std::string(1 << 20, 'a'), false, "too long"},
        {"line break", "roblox://experiences/start\n--option", false, "control characters"},
        {"terminal escape", "roblox://\x1b]0;x\x07", false, "control characters"},
        {"not UTF-8", "roblox://\xff\xfe", false, "not valid text"},
    };
    for (const auto& c : cases) {
        auto checked = client::check_game_link(c.link);
        EXPECT_EQ(checked.has_value(), c.taken) << c.name;
        if (checked) {
            EXPECT_EQ(*checked, c.link) << c.name;
        } else {
            EXPECT_NE(checked.error().find(c.reason), std::string::npos) << c.name << ": " << checked.error();
        }
    }
}

TEST(GameLinks, ArrivedLinksWaitInOrder) {
    while (links::take_link()) {
    }
    links::post_link("roblox://one");
    links::post_link("roblox://two");
    auto first = test::call("take_game_link");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->as_string(), "roblox://one");
    EXPECT_EQ(links::take_link(), "roblox://two");
    auto none = test::call("take_game_link");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->is_null());
}

// The one-window channel: the first claim holds it, a later one hands its message over and is
// told it arrived; once the holder has gone, the next claim takes the channel again.
TEST(OneWindow, ALaterStartHandsItsLinkToTheFirst) {
    test::TempDir runtime;
    test::ScopedEnv dir{"XDG_RUNTIME_DIR", runtime.path().string()};
    const std::string name = "kestrel-test-" + std::to_string(test::environment().clock());
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> got;
    auto first = platform::claim_instance(name, "", [&](std::string m) {
        std::lock_guard g(lock);
        got.push_back(std::move(m));
        arrived.notify_all();
    });
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->channel);

    const std::string link = "roblox://experiences/start?placeId=1&gameInstanceId=\"a b\"&x=" + std::string(20000, 'z');
    for (const std::string& message : {link, std::string()}) {
        auto later = platform::claim_instance(name, message, [](std::string) { ADD_FAILURE() << "not the holder"; });
        ASSERT_TRUE(later) << later.error();
        EXPECT_FALSE(later->channel);
    }
    {
        std::unique_lock g(lock);
        ASSERT_TRUE(arrived.wait_for(g, std::chrono::seconds(30), [&] { return got.size() == 2; }));
        EXPECT_EQ(got[0], link);
        EXPECT_EQ(got[1], "");
    }
    first->channel.reset();
    auto again = platform::claim_instance(name, "", [](std::string) {});
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(again->channel);
}

#ifndef _WIN32

TEST(OneWindow, AChannelFolderOthersCouldEnterIsRefused) {
    test::TempDir runtime;
    test::ScopedEnv dir{"XDG_RUNTIME_DIR", runtime.path().string()};
    const std::string name = "kestrel-open";
    fs::path folder = runtime.path() / (name + "-" + std::to_string(::getuid()));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    auto claim = platform::claim_instance(name, "", [](std::string) {});
    ASSERT_FALSE(claim);
    EXPECT_NE(claim.error().find("is not a folder of this user's alone"), std::string::npos) << claim.error();
}

// A home of its own: the desktop's defaults live in its mimeapps.list, the entries in its
// applications folder.
struct PrivateHome {
    test::TempDir dir;
    test::ScopedEnv home{"HOME", (dir / "home").string()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    test::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    test::ScopedEnv desktop{"XDG_CURRENT_DESKTOP", std::nullopt};
    test::ScopedEnv session{"DESKTOP_SESSION", std::nullopt};
    fs::path mimeapps() const { return dir / "config/mimeapps.list"; }
    fs::path entry() const { return dir / "data/applications" / platform::link_handler_entry_name(); }
};

std::string query_default(const std::string& scheme) {
    auto run = platform::run_captured("/usr/bin/xdg-mime", {"query", "default", "x-scheme-handler/" + scheme});
    if (!run) return "(" + run.error() + ")";
    std::string out = run->out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

const char* kTheirList =
    "[Added Associations]\n"
    "text/plain=gedit.desktop;\n"
    "\n"
    "[Default Applications]\n"
    "text/html=firefox.desktop\n"
    "x-scheme-handler/roblox=org.vinegarhq.Sober.desktop\n"
    "# kept as it is\n";

TEST(GameLinkHandler, TakenAndPutBackExactlyInAPrivateHome) {
    PrivateHome home;
    test::Sandbox sandbox;
    auto env = test::environment();
    write_text(home.mimeapps(), kTheirList);
    write_text(home.dir / "data/applications/org.vinegarhq.Sober.desktop",
               "[Desktop Entry]\nType=Application\nName=Sober\nExec=true %u\n"
               "MimeType=x-scheme-handler/roblox;x-scheme-handler/roblox-player;\n");
    ASSERT_EQ(query_default("roblox"), "org.vinegarhq.Sober.desktop");
    const fs::path program = home.dir / "opt/Kestrel $Client \"x\"/kestrel_client";

    auto off = links::handler_state(env, program);
    ASSERT_TRUE(off) << off.error();
    EXPECT_FALSE(off->enabled);
    EXPECT_FALSE(off->ours);

    auto on = links::set_handler(env, program, true);
    ASSERT_TRUE(on) << on.error();
    EXPECT_TRUE(on->enabled);
    EXPECT_TRUE(on->ours);
    EXPECT_TRUE(app::load_settings(env).openGameLinks);
    EXPECT_EQ(query_default("roblox"), platform::link_handler_entry_name());
    EXPECT_EQ(query_default("roblox-player"), platform::link_handler_entry_name());
    std::string entry = read_text(home.entry());
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/roblox;x-scheme-handler/roblox-player;\n"), std::string::npos);
    // The path's quote, dollar and backslash are escaped twice (argument, then string rules).
    EXPECT_NE(entry.find("Exec=\"" + (home.dir / "opt/Kestrel \\\\$Client \\\\\"x\\\\\"/kestrel_client").string() +
                         "\" %u\n"),
              std::string::npos)
        << entry;
    // A path without reserved characters stands unquoted, as simple launchers read it.
    const fs::path plain = home.dir / "bin/kestrel_client";
    ASSERT_TRUE(links::set_handler(env, plain, true));
    EXPECT_NE(read_text(home.entry()).find("Exec=" + plain.string() + " %u\n"), std::string::npos);
    ASSERT_TRUE(links::set_handler(env, program, true));

    auto back = links::set_handler(env, program, false);
    ASSERT_TRUE(back) << back.error();
    EXPECT_FALSE(back->enabled);
    EXPECT_FALSE(back->ours);
    EXPECT_FALSE(app::load_settings(env).openGameLinks);
    EXPECT_EQ(read_text(home.mimeapps()), kTheirList);
    EXPECT_FALSE(fs::exists(home.entry()));
    EXPECT_EQ(query_default("roblox"), "org.vinegarhq.Sober.desktop");
}

TEST(GameLinkHandler, TakenBackQuietlyAtStartAfterAnotherProgramClaimedTheLinks) {
    PrivateHome home;
    test::Sandbox sandbox;
    auto env = test::environment();
    const fs::path program = home.dir / "kestrel_client";
    ASSERT_TRUE(links::set_handler(env, program, true));

    // The game's installer takes the links back when it updates.
    write_text(home.dir / "data/applications/game.desktop",
               "[Desktop Entry]\nType=Application\nName=Game\nExec=true %u\nMimeType=x-scheme-handler/roblox;\n");
    ASSERT_TRUE(platform::run_captured("/usr/bin/xdg-mime", {"default", "game.desktop", "x-scheme-handler/roblox"}));
    auto taken = links::handler_state(env, program);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->enabled);
    EXPECT_FALSE(taken->ours);

    links::reclaim_if_chosen(env, program);
    EXPECT_EQ(query_default("roblox"), platform::link_handler_entry_name());
    // Turned off, the links go back to the program that had claimed them last.
    ASSERT_TRUE(links::set_handler(env, program, false));
    EXPECT_EQ(query_default("roblox"), "game.desktop");
    std::string list = read_text(home.mimeapps());
    EXPECT_EQ(list.find(platform::link_handler_entry_name()), std::string::npos) << list;

    // With the choice off, a start leaves the desktop alone.
    links::reclaim_if_chosen(env, program);
    EXPECT_EQ(query_default("roblox"), "game.desktop");
}

#else

std::wstring command_of(const wchar_t* scheme) {
    std::wstring key = std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command";
    wchar_t buf[2048] = {};
    DWORD bytes = sizeof(buf);
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buf, &bytes) != ERROR_SUCCESS)
        return L"(none)";
    return buf;
}

void set_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY k = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(k);
}

bool key_exists(const wchar_t* key) {
    HKEY k = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    ::RegCloseKey(k);
    return true;
}

TEST(GameLinkHandler, RegistryKeysTakenAndPutBackExactly) {
    test::Sandbox sandbox;
    auto env = test::environment();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\roblox-player");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\roblox-player");
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\roblox");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\roblox");
    // The game's own registration of one scheme, with a value and a verb of its own.
    const std::wstring game = L"\"C:\\Users\\p\\AppData\\Local\\Roblox\\Versions\\version-1\\RobloxPlayerBeta.exe\" %1";
    set_value(L"Software\\Classes\\roblox-player", nullptr, L"URL: Roblox Protocol");
    set_value(L"Software\\Classes\\roblox-player", L"URL Protocol", L"");
    set_value(L"Software\\Classes\\roblox-player\\shell\\open\\command", nullptr, game);
    set_value(L"Software\\Classes\\roblox-player\\shell\\edit", L"Extra", L"theirs");
    const fs::path program = L"C:\\Program Files\\Kestrel Client\\kestrel_client.exe";

    auto on = links::set_handler(env, program, true);
    ASSERT_TRUE(on) << on.error();
    EXPECT_TRUE(on->ours);
    const std::wstring ours = L"\"C:\\Program Files\\Kestrel Client\\kestrel_client.exe\" \"%1\"";
    EXPECT_EQ(command_of(L"roblox-player"), ours);
    EXPECT_EQ(command_of(L"roblox"), ours);
    EXPECT_FALSE(key_exists(L"Software\\Classes\\roblox-player\\shell\\edit"));

    // Off: the game's key as it was, verb included; the scheme nobody had is gone again.
    ASSERT_TRUE(links::set_handler(env, program, false));
    EXPECT_EQ(command_of(L"roblox-player"), game);
    EXPECT_TRUE(key_exists(L"Software\\Classes\\roblox-player\\shell\\edit"));
    EXPECT_FALSE(key_exists(L"Software\\Classes\\roblox"));
    ASSERT_TRUE(links::set_handler(env, program, true));

    // The game's updater writes its own command again: no longer ours, and taken back at start.
    set_value(L"Software\\Classes\\roblox-player\\shell\\open\\command", nullptr, game);
    auto taken = links::handler_state(env, program);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->ours);
    links::reclaim_if_chosen(env, program);
    EXPECT_EQ(command_of(L"roblox-player"), ours);

    auto off = links::set_handler(env, program, false);
    ASSERT_TRUE(off) << off.error();
    EXPECT_FALSE(off->ours);
    EXPECT_EQ(command_of(L"roblox-player"), game);
    EXPECT_FALSE(key_exists(L"Software\\Classes\\roblox"));
    EXPECT_FALSE(key_exists(L"Software\\Classes\\roblox-player\\DefaultIcon"));
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\roblox-player");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\roblox-player");
}

#endif

}  // namespace
}  // namespace kestrel
