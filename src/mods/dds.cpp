/*
 * Turns base64 RGBA pixels into an uncompressed DDS file inside a mod category. save_dds_rgba
 * resolves the category and path, decodes the pixels, has build_dds check their size and lay out
 * the file, and only then creates folders and writes. An optional preview image follows once the
 * texture is stored.
 */
#include "mods/dds.hpp"

#include <cstring>

#include "core/base64.hpp"
#include "mods/library.hpp"
#include "platform/fs.hpp"

namespace kestrel::mods {

namespace fs = std::filesystem;

namespace {

// Writes the lowest byte first whatever the machine's own order, as DDS requires: 0x0002100F
// becomes 0F 10 02 00.
void put32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
    at[2] = static_cast<std::uint8_t>(v >> 16);
    at[3] = static_cast<std::uint8_t>(v >> 24);
}

// Only a view: the bytes must outlive its use.
std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<std::vector<std::uint8_t>> build_dds(std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba) {
    // Widened before multiplying; in 32 bits, 65536 x 65536 would wrap to 0.
    const std::uint64_t pixels = std::uint64_t(width) * height;
    // The largest count whose four bytes per pixel still fit in 64 bits.
    if (pixels > 0x3FFFFFFFFFFFFFFFull) return fail("Image dimensions overflow.");
    const std::uint64_t required = pixels * 4;
    if (rgba.size() != required)
        return fail("RGBA buffer size mismatch: got " + std::to_string(rgba.size()) + ", expected " +
                    std::to_string(required) + ".");

    std::vector<std::uint8_t> file(kDdsHeaderSize + rgba.size());
    std::uint8_t* h = file.data();  // zero-filled: reserved fields, depth, caps 2-4
    std::memcpy(h, "DDS ", 4);
    // The header's size without the four magic bytes before it: 4 + 124 = kDdsHeaderSize.
    put32(h + 4, 124);
    put32(h + 8, 0x0002100F);  // caps, height, width, pitch, pixel format, mip-map count
    put32(h + 12, height);
    put32(h + 16, width);
    put32(h + 20, width * 4u);  // 32-bit arithmetic, as the format's field is
    put32(h + 28, 1);
    put32(h + 76, 32);
    put32(h + 80, 0x41);  // RGB with alpha
    put32(h + 88, 32);
    // The masks for red, green, blue and alpha describe little-endian pixels, so they must agree
    // with the byte order the loop below writes.
    put32(h + 92, 0x00FF0000);
    put32(h + 96, 0x0000FF00);
    put32(h + 100, 0x000000FF);
    put32(h + 104, 0xFF000000);
    put32(h + 108, 0x1000);

    const std::uint8_t* in = rgba.data();
    std::uint8_t* out = file.data() + kDdsHeaderSize;
    // The size check made the length a multiple of four, so `i + 3` stays in range. Red and blue
    // trade places: 10, 20, 30, 255 is stored as 30, 20, 10, 255.
    for (std::size_t i = 0, n = rgba.size(); i < n; i += 4) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
        out[i + 3] = in[i + 3];
    }
    return file;
}

Result<Json> save_dds_rgba(const app::Environment& env, std::string_view category, std::string_view rel,
                           std::uint32_t width, std::uint32_t height, std::string_view rgba_base64,
                           const std::optional<std::string>& preview_png_base64) {
    KTRY_ASSIGN(const Category* found, resolve_category(category));
    const Category& c = *found;
    const fs::path mods = mods_root(env);
    fs::path folder = category_folder(mods, c);
    KTRY_ASSIGN(std::string cleaned, clean_rel_path(rel));
    KTRY_ASSIGN(std::vector<std::uint8_t> rgba, base64_decode(rgba_base64));
    KTRY_ASSIGN(std::vector<std::uint8_t> file, build_dds(width, height, rgba));
    rgba = {};  // the pixels live on only in the file buffer

    KTRY_ASSIGN(fs::path target, file_in_category(folder, cleaned));
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail("Failed creating texture folder: " + platform::describe(ec));
    if (auto st = platform::write_file_atomic(target, as_chars(file)); !st) return fail("Failed writing DDS file: " + st.error());

    // The preview only helps the mod studio show a thumbnail; its failures change nothing.
    if (preview_png_base64) {
        if (auto png = base64_decode(*preview_png_base64))
            (void)platform::write_file_atomic(preview_path(mods, c, cleaned, true), as_chars(*png));
    }
    // Answers the cleaned path, which may differ from the one passed in; it is moved only now
    // because the preview needed it.
    return Json(std::move(cleaned));
}

}  // namespace kestrel::mods
