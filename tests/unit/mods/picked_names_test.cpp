// The files a dialog picked reach the library exactly as picked: the dialog's list is handed on
// as a list, so a name holding a line break, a tab or outer spaces names its own file and never
// another one. Only the Windows script's printed lines are split, where no name can hold a break.
#include <gtest/gtest.h>

#include "app/dialogs.hpp"
#include "mods_fixture.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

Result<Json> pick(app::Dialogs& dialogs) {
    app::Context ctx = context();
    ctx.dialogs = &dialogs;
    return call("pick_mod_files_dialog", {{"category", Json("Sounds")}, {"multi", true}}, &ctx);
}

}  // namespace

#ifndef _WIN32
TEST(ModPicker, PickedNamesArriveExactly) {
    ModsSandbox box;
    TempDir files;
    // A folder "x⏎" whose path goes on as ".../etc/hostname": split at the break, the pick would
    // name the machine's own /etc/hostname.
    const fs::path trap = files / "x\n/etc/hostname";
    write_text(trap, "picked, not the machine's");
    struct Case {
        std::string name;
        std::string bytes;
    } cases[] = {
        {"line\nbreak.ogg", "1"}, {"tab\there.ogg", "2"}, {" lead.ogg", "3"},
        {"trail.ogg ", "4"},      {"  ", "5"},             {"\r\n", "6"},
        {"\u00a0nbsp.ogg\u2003", "7"},
    };
    Json::Array picks{Json(platform::path_text(trap))};
    for (const auto& c : cases) {
        write_text(files / c.name, c.bytes);
        picks.push_back(Json(platform::path_text(files / c.name)));
    }
    app::ScriptedDialogs dialogs;
    dialogs.push(Json(picks));
    auto r = pick(dialogs);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->as_array().size(), picks.size());
    EXPECT_EQ(r->as_array()[0].find("path")->as_string(), platform::path_text(trap));
    EXPECT_EQ(r->as_array()[0].find("dataBase64")->as_string(), b64("picked, not the machine's"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Json& rec = r->as_array()[i + 1];
        EXPECT_EQ(rec.find("path")->as_string(), platform::path_text(files / cases[i].name)) << i;
        EXPECT_EQ(rec.find("name")->as_string(), cases[i].name) << i;
        EXPECT_EQ(rec.find("dataBase64")->as_string(), b64(cases[i].bytes)) << i;
    }
}
#endif

// The Windows dialog scripts print one full path a line. A line that is not a full path (no
// dialog prints one) is not looked up against the current folder.
TEST(ModPicker, ScriptLinesThatAreNotFullPathsAreSkipped) {
    ModsSandbox box;
    TempDir files;
    write_text(files / "a.ogg", "a");
    const fs::path relative = fs::path("picked_names_relative.ogg");
    write_text(fs::current_path() / relative, "from the current folder");
    app::ScriptedDialogs dialogs;
    dialogs.push(Json("\r\n " + platform::path_text(files / "a.ogg") + " \r\n" + platform::path_text(relative) + "\r\n"));
    auto r = pick(dialogs);
    std::error_code ec;
    fs::remove(fs::current_path() / relative, ec);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->as_array().size(), 1u);
    EXPECT_EQ(r->as_array()[0].find("dataBase64")->as_string(), b64("a"));
}
