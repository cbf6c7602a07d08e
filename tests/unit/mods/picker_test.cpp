/*
 * Checks how the mod file picker command turns a dialog's answer into file records. Each test
 * calls the command through pick() with a dialog object of its choice: a scripted one that records
 * requests and replays queued answers, one that always fails, or the real script runner against a
 * fake PowerShell. A queued answer is either text, read as printed lines, or a list of paths. From
 * there the command drops what is not a readable file, enforces the size limit and returns name,
 * path, extension and Base64 content, storing nothing in the library.
 */
#include <gtest/gtest.h>

#include "app/dialogs.hpp"
#include "mods/library.hpp"
#include "mods_fixture.hpp"
#include "platform/env.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Compared character for character with the generated script, so the line break after the opening
// parenthesis and the one after the last brace are part of the expected text.
const char* kCursorScript = R"(
Add-Type -AssemblyName System.Windows.Forms
$dlg = New-Object System.Windows.Forms.OpenFileDialog
$dlg.Title = 'Select Cursor Image (.png)'
$dlg.Filter = 'PNG Cursor (*.png)|*.png|Images (*.png;*.jpg;*.webp)|*.png;*.jpg;*.webp'
$dlg.Multiselect = $true
$init = [Environment]::GetFolderPath('MyPictures')
if ($init -and (Test-Path $init)) { $dlg.InitialDirectory = $init }
if ($dlg.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {
    foreach ($f in $dlg.FileNames) { Write-Output $f }
}
)";

// Goes through the command by name, not the picker functions, so argument parsing and error texts
// are covered too. The context only borrows the dialogs, which stay with the caller and can be
// inspected afterwards.
Result<Json> pick(app::Dialogs& dialogs, std::string_view category = "Cursors", bool multi = true) {
    app::Context ctx = context();
    ctx.dialogs = &dialogs;
    return call("pick_mod_files_dialog", {{"category", Json(category)}, {"multi", multi}}, &ctx);
}

}  // namespace

TEST(ModPicker, RequestCarriesTheScriptAndTheSameDialog) {
    ModsSandbox box;
    app::ScriptedDialogs dialogs;
    // With no answer queued the call still succeeds; only the recorded request matters here. The
    // lower-case "cursors" must find the same category as "Cursors".
    ASSERT_TRUE(pick(dialogs, "cursors", true));
    ASSERT_TRUE(pick(dialogs, "Fonts", false));
    ASSERT_EQ(dialogs.requests().size(), 2u);

    const auto& cursor = dialogs.requests()[0];
    EXPECT_EQ(cursor.windows_script, kCursorScript);
    EXPECT_EQ(cursor.kind, app::DialogRequest::Kind::Open);
    EXPECT_EQ(cursor.title, "Select Cursor Image (.png)");
    EXPECT_TRUE(cursor.multiple);
    // The filter text alternates labels and pattern lists between the bars, so its four parts make
    // two filters; the patterns of a filter are then split at the semicolons.
    ASSERT_EQ(cursor.filters.size(), 2u);
    EXPECT_EQ(cursor.filters[0].name, "PNG Cursor (*.png)");
    EXPECT_EQ(cursor.filters[0].patterns, std::vector<std::string>{"*.png"});
    EXPECT_EQ(cursor.filters[1].name, "Images (*.png;*.jpg;*.webp)");
    EXPECT_EQ(cursor.filters[1].patterns, (std::vector<std::string>{"*.png", "*.jpg", "*.webp"}));

    const auto& font = dialogs.requests()[1];
    EXPECT_FALSE(font.multiple);
    EXPECT_NE(font.windows_script.find("\n$dlg.Multiselect = $false\n"), std::string::npos);
    EXPECT_NE(font.windows_script.find("\n$init = Join-Path $env:WINDIR 'Fonts'\n"), std::string::npos);
    EXPECT_EQ(font.title, "Select Custom Font (.ttf / .otf)");
    ASSERT_EQ(font.filters.size(), 2u);
    EXPECT_EQ(font.filters[1].name, "All Files (*.*)");
    EXPECT_EQ(font.filters[1].patterns, std::vector<std::string>{"*.*"});

    // Every category's script differs only in the inserted fixed texts.
    for (const auto& c : mods::categories()) {
        std::string s = mods::picker_script(c, true);
        EXPECT_TRUE(s.starts_with("\nAdd-Type") && s.ends_with("}\n")) << c.name;
        EXPECT_NE(s.find("$dlg.Title = '" + std::string(c.picker_title) + "'\n"), std::string::npos) << c.name;
    }
}

TEST(ModPicker, OutputLinesBecomeRecordsInPrintOrder) {
    ModsSandbox box;
    TempDir files;
    write_text(files / "Crosshair.PNG", "png!");
    write_text(files / "notes", "plain");
    fs::create_directories(files / "folder.png");
    const std::string a = platform::path_text(files / "Crosshair.PNG");
    const std::string b = platform::path_text(files / "notes");
    const std::string dir = platform::path_text(files / "folder.png");
    const std::string missing = platform::path_text(files / "missing.png");

    app::ScriptedDialogs dialogs;
    // Of the lines given, the blank ones, the missing file and the folder are dropped without an
    // error. The folder is named like an image, so a check of the extension alone would let it
    // through. The outer spaces and the tab are trimmed.
    dialogs.push(Json("\r\n  " + b + "  \r\n\r\n" + missing + "\n" + dir + "\n\t" + a + "\r\n"));
    auto r = pick(dialogs);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->as_array().size(), 2u);
    // The whole record is compared as text, which also fixes the order of its keys. A name without
    // a dot gives an empty extension, and further down "PNG" comes back as "png" while the name
    // keeps its case.
    EXPECT_EQ(to_compact_json(r->as_array()[0]),
              "{\"name\":\"notes\",\"path\":" + q(b) + ",\"ext\":\"\",\"dataBase64\":\"" + b64("plain") + "\"}");
    const Json& png = r->as_array()[1];
    EXPECT_EQ(png.find("name")->as_string(), "Crosshair.PNG");
    EXPECT_EQ(png.find("path")->as_string(), a);
    EXPECT_EQ(png.find("ext")->as_string(), "png");
    EXPECT_EQ(png.find("dataBase64")->as_string(), b64("png!"));
    // Nothing is stored by picking.
    EXPECT_TRUE(tree(box.cat("Cursors")).empty());
}

TEST(ModPicker, CancelAndStartFailures) {
    ModsSandbox box;
    app::ScriptedDialogs cancelled;
    // A null answer stands for a closed dialog, which is a success with an empty list and not an
    // error.
    cancelled.push(Json());
    auto r = pick(cancelled);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_array() && r->as_array().empty());

    // No context is passed here, so no scripted dialog is there to answer and the command must
    // report a failure.
    auto none = call("pick_mod_files_dialog", R"({"category":"Sounds","multi":false})");
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with("Failed opening file picker: ")) << none.error();

    struct Refusing final : app::Dialogs {
        Result<std::vector<std::string>> run(const app::DialogRequest&) override { return fail("no display"); }
    } refusing;
    auto refused = pick(refusing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed opening file picker: no display");

    app::ScriptedDialogs unused;
    auto unknown = pick(unused, "Music");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unknown mod category.");
    // The category is checked before a dialog is opened, so a bad one never reaches the user's
    // screen.
    EXPECT_TRUE(unused.requests().empty());
}

TEST(ModPicker, TwentyMebibyteLimit) {
    ModsSandbox box;
    TempDir files;
    write_text(files / "small.ogg", "ok");
    // The limit is inclusive: a file of exactly kPickLimitBytes passes and one more byte fails.
    write_text(files / "exact.ogg", std::string(mods::kPickLimitBytes, 'e'));
    write_text(files / "over.ogg", std::string(mods::kPickLimitBytes + 1, 'o'));

    app::ScriptedDialogs dialogs;
    dialogs.push(Json(Json::Array{Json(platform::path_text(files / "exact.ogg"))}));
    // One file over the limit fails the whole pick, even though the small file before it was fine.
    dialogs.push(Json(Json::Array{Json(platform::path_text(files / "small.ogg")),
                                  Json(platform::path_text(files / "over.ogg"))}));
    auto exact = pick(dialogs, "Sounds");
    ASSERT_TRUE(exact) << exact.error();
    ASSERT_EQ(exact->as_array().size(), 1u);
    // Base64 writes four characters for every three bytes begun. The division has to come before
    // the multiplication: 4 bytes give (4 + 2) / 3 * 4 = 8.
    EXPECT_EQ(exact->as_array()[0].find("dataBase64")->as_string().size(), (mods::kPickLimitBytes + 2) / 3 * 4);

    auto over = pick(dialogs, "Sounds");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "Selected file exceeds 20 MB limit.");
}

TEST(ModPicker, WindowsScriptRunsThroughPowerShell) {
    ModsSandbox box;
    TempDir dir;
    write_text(dir / "pick.png", "picked");
    FakePowerShell ps;
    ps.prints(platform::path_text(dir / "pick.png") + "\r\n");

    app::ScriptDialogs dialogs;
    auto r = pick(dialogs, "Cursors", true);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->as_array().size(), 1u);
    EXPECT_EQ(r->as_array()[0].find("dataBase64")->as_string(), b64("picked"));
    // The whole script travels as one argument after -Command. Windows Forms dialogs need a
    // single-threaded apartment, hence -STA.
    EXPECT_EQ(ps.args(), (std::vector<std::string>{"-NoProfile", "-STA", "-Command", kCursorScript}));
}
