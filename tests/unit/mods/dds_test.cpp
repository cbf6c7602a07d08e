/*
 * Checks the writer that turns raw RGBA pixels into an uncompressed DDS texture, along with the
 * command that stores the result. Most tests send base64 pixels through save_dds, then read the
 * stored file back and compare header fields and pixel bytes at fixed offsets. The command
 * validates its input first, writes the texture next and the optional preview last, so a rejected
 * request leaves the mod folders untouched and a bad preview does not undo a good texture.
 */
#include <gtest/gtest.h>

#include "mods/dds.hpp"
#include "mods_fixture.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Reads four bytes, lowest first, so 7C 00 00 00 gives 124. Each char goes through uint8_t first,
// because a signed char such as FF would otherwise be widened with its sign and fill the upper
// bytes.
std::uint32_t le32(const std::string& s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 16 | std::uint32_t(std::uint8_t(s[at + 3])) << 24;
}

// Takes raw pixel bytes and encodes them itself. A null preview means that none was sent.
Result<Json> save_dds(std::string_view rel, std::uint64_t width, std::uint64_t height, std::string_view rgba,
                      Json preview = nullptr) {
    return call("save_dds_rgba", {{"category", "Skyboxes"},
                                  {"relPath", Json(rel)},
                                  {"width", Json::from_uint(width)},
                                  {"height", Json::from_uint(height)},
                                  {"rgbaBase64", b64(rgba)},
                                  {"previewPngBase64", std::move(preview)}});
}

}  // namespace

TEST(DdsWriter, HeaderFieldByField) {
    ModsSandbox box;
    std::string rgba;
    // The 24 bytes run from 0 to 23, all different, so any swapped pixel, row or channel shows up.
    for (int i = 0; i < 3 * 2 * 4; ++i) rgba += static_cast<char>(i);
    // Width and height differ so that exchanging them would be noticed; the backslash in the path
    // must come back as a forward slash.
    auto r = save_dds("sky\\sky512_ft.tex", 3, 2, rgba);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->as_string(), "sky/sky512_ft.tex");
    std::string f = read_text(box.cat("Skyboxes") / "sky/sky512_ft.tex");
    // Four bytes of magic and a 124-byte header make 128, followed by 3 x 2 pixels of four bytes.
    ASSERT_EQ(f.size(), 128u + 24u);
    EXPECT_EQ(f.substr(0, 4), "DDS ");
    // Pairs of file offset and value, counted from the start of the file with the magic included.
    // Height (12) comes before width (16), and the pitch at 20 is 3 x 4 = 12 bytes per row. The
    // colour masks from 92 on put red in the third byte of a little-endian pixel, which is why the
    // pixel data is stored as blue, green, red, alpha.
    const std::pair<std::size_t, std::uint32_t> fields[] = {
        {4, 124},         {8, 0x0002100F},  {12, 2},           {16, 3},           {20, 12},   {24, 0},
        {28, 1},          {76, 32},         {80, 0x41},        {84, 0},           {88, 32},   {92, 0x00FF0000},
        {96, 0x0000FF00}, {100, 0x000000FF}, {104, 0xFF000000}, {108, 0x1000},    {112, 0},   {116, 0},
        {120, 0},         {124, 0},
    };
    for (auto [at, value] : fields) EXPECT_EQ(le32(f, at), value) << "offset " << at;
    // Covers the gap the table leaves between offsets 28 and 76.
    for (std::size_t at = 32; at < 76; ++at) EXPECT_EQ(f[at], 0) << "reserved byte " << at;
    // Row and pixel order kept, bytes in each pixel reordered to blue, green, red, alpha.
    for (int p = 0; p < 6; ++p) {
        // The first pixel 0, 1, 2, 3 is thus stored as 2, 1, 0, 3.
        EXPECT_EQ(f[128 + 4 * p + 0], rgba[4 * p + 2]);
        EXPECT_EQ(f[128 + 4 * p + 1], rgba[4 * p + 1]);
        EXPECT_EQ(f[128 + 4 * p + 2], rgba[4 * p + 0]);
        EXPECT_EQ(f[128 + 4 * p + 3], rgba[4 * p + 3]);
    }
}

TEST(DdsWriter, OnePixelAndEmptyImages) {
    ModsSandbox box;
    ASSERT_TRUE(save_dds("one.dds", 1, 1, std::string{10, 20, 30, 40}));
    std::string one = read_text(box.cat("Skyboxes") / "one.dds");
    ASSERT_EQ(one.size(), 132u);
    EXPECT_EQ(one.substr(128), (std::string{30, 20, 10, 40}));
    EXPECT_EQ(le32(one, 20), 4u);

    // A zero side is accepted: the file is a bare header that still records both sides as given.
    for (auto [w, h] : {std::pair{0u, 0u}, std::pair{0u, 7u}, std::pair{9u, 0u}}) {
        auto r = save_dds("empty.dds", w, h, "");
        ASSERT_TRUE(r) << r.error();
        std::string f = read_text(box.cat("Skyboxes") / "empty.dds");
        EXPECT_EQ(f.size(), 128u);
        EXPECT_EQ(le32(f, 12), h);
        EXPECT_EQ(le32(f, 16), w);
    }
    // The pitch field is computed in 32 bits.
    auto big = mods::build_dds(0x40000001u, 0, {});
    // 0x40000001 x 4 is 0x100000004, and its low 32 bits are 4. The height of zero means no pixel
    // bytes are needed for so large a width.
    ASSERT_TRUE(big);
    EXPECT_EQ(std::uint32_t((*big)[20]) | std::uint32_t((*big)[21]) << 8, 4u);
}

TEST(DdsWriter, ChecksFailBeforeAnythingIsWritten) {
    ModsSandbox box;
    // Runs before the baseline is taken, so folders this call may create do not count as a change
    // later.
    ASSERT_TRUE(call("list_mods"));
    auto before = tree(box.mods());
    struct Case {
        std::string args;
        // The first case needs 2 x 2 x 4 = 16 bytes and gets 15; its preview is sent along to show
        // that it is not stored either. In the second the byte count exceeds 64 bits.
        std::string error;
    } cases[] = {
        {R"({"category":"Skyboxes","relPath":"a.dds","width":2,"height":2,"rgbaBase64":")" + b64(std::string(15, 'x')) +
             R"(","previewPngBase64":"AAAA"})",
         "RGBA buffer size mismatch: got 15, expected 16."},
        {R"({"category":"Skyboxes","relPath":"a.dds","width":4294967295,"height":4294967295,"rgbaBase64":""})",
         "Image dimensions overflow."},
        {R"({"category":"Skyboxes","relPath":"a.dds","width":1,"height":1,"rgbaBase64":"AAA"})",
         "Invalid base64 payload length."},
        {R"({"category":"Skyboxes","relPath":"..","width":0,"height":0,"rgbaBase64":""})", "Invalid file path."},
        {R"({"category":"Sky","relPath":"a.dds","width":0,"height":0,"rgbaBase64":""})", "Unknown mod category."},
    };
    for (const auto& c : cases) {
        auto r = call("save_dds_rgba", c.args);
        ASSERT_FALSE(r) << c.args;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(tree(box.mods()), before) << c.args;
    }
    // 65536 x 65536 fits: only the size check fails, with the full 64-bit count.
    auto r = call("save_dds_rgba",
                  R"({"category":"Skyboxes","relPath":"a.dds","width":65536,"height":65536,"rgbaBase64":"AAAA"})");
    ASSERT_FALSE(r);
    // 65536 x 65536 x 4 is 17179869184, while the payload AAAA decodes to three bytes.
    EXPECT_EQ(r.error(), "RGBA buffer size mismatch: got 3, expected 17179869184.");

    // A folder stands where the texture must go. The preview is written after the texture, so this
    // failure must leave no preview behind.
    fs::create_directories(box.cat("Skyboxes") / "dir.dds");
    r = save_dds("dir.dds", 0, 0, "", Json(b64("png")));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed writing DDS file: ")) << r.error();
    EXPECT_FALSE(fs::exists(box.previews("Skyboxes") / "dir.dds.png"));
    // A plain file now has the name that the next path needs as a folder.
    write_text(box.cat("Skyboxes") / "file", "x");
    r = save_dds("file/a.dds", 0, 0, "");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed creating texture folder: ")) << r.error();
}

TEST(DdsWriter, PreviewIsOptionalAndItsFailuresIgnored) {
    ModsSandbox box;
    // The preview folder is flat: the slash in sky/face.tex becomes two underscores and .png is
    // added to the full name.
    const fs::path preview = box.previews("Skyboxes") / "sky__face.tex.png";
    ASSERT_TRUE(save_dds("sky/face.tex", 1, 1, "abcd"));
    EXPECT_FALSE(fs::exists(preview));

    // A preview that does not decode is dropped and the save still succeeds.
    auto r = save_dds("sky/face.tex", 1, 1, "abcd", Json("not base64!"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(fs::exists(preview));

    ASSERT_TRUE(save_dds("sky/face.tex", 1, 1, "abcd", Json(b64("first"))));
    EXPECT_EQ(read_text(preview), "first");
    ASSERT_TRUE(save_dds("sky/face.tex", 1, 1, "wxyz", Json(b64("second"))));
    // Saving the texture again replaces its preview, so the two stay in step.
    EXPECT_EQ(read_text(preview), "second");
    // The pixel w, x, y, z swaps its first and third bytes.
    EXPECT_EQ(read_text(box.cat("Skyboxes") / "sky/face.tex").substr(128), "yxwz");

    // The preview appears in the listing of a file the page cannot show itself.
    auto list = call("list_mod_files", R"({"category":"Skyboxes"})");
    ASSERT_TRUE(list) << list.error();
    // Only the texture is listed; its preview does not count as a mod file.
    ASSERT_EQ(list->as_array().size(), 1u);
    EXPECT_EQ(list->as_array()[0].find("previewDataUrl")->as_string(), "data:image/png;base64," + b64("second"));
}
