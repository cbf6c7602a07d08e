/*
 * Gives the flag tests a throwaway installation plus helpers for building arguments and inspecting
 * results. Constructing Install lays out the folders inside its sandbox, apply() then changes the
 * settings file through the command, and the path members let a test look at the outcome on disk.
 */
#pragma once
// A sandboxed data folder and LOCALAPPDATA with one game installation in it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/layout.hpp"
#include "core/json.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace kestrel::test {

// A JSON string literal for a path, for building argument objects.
inline std::string json_path(const fs::path& p) {
    std::string out;
    append_json_string(out, platform::path_text(p));
    return out;
}

// A failed query records a test failure and returns false, so the caller's own expectation still
// runs.
inline bool read_only(const fs::path& p) {
    auto r = platform::is_read_only(p);
    EXPECT_TRUE(r.has_value()) << platform::path_text(p);
    return r && *r;
}

// box must stay the first member: the paths below are initialised from it in declaration order.
// Only the version folder and its executable are created; settings, ixp and backups are just paths
// until a test or a command writes there.
struct Install {
    Sandbox box;
    fs::path version = box.local_dir() / "Roblox/Versions/version-0123456789abcdef";
    fs::path settings = client::client_app_settings(version);
    fs::path ixp = box.local_dir() / "Roblox/ClientSettings/IxpSettings.json";
    fs::path backups = box.data_dir() / "backups";

    Install() {
        fs::create_directories(version);
        write_text(version / "RobloxPlayerBeta.exe", "exe");
    }

    // apply_flag_pack through the full command surface.
    Result<Json> apply(std::string_view flags, std::string_view mode = "client_settings", bool lock = false) const {
        return call("apply_flag_pack", {{"versionDir", path_json(version)},
                                        {"flags", parse(flags)},
                                        {"targetMode", Json(mode)},
                                        {"lockReadonly", lock}});
    }

    std::vector<std::string> backup_names() const {
        std::vector<std::string> names;
        std::error_code ec;
        // A missing backups folder sets ec and ends the loop at once, giving an empty list instead
        // of an exception.
        for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(platform::path_text(it->path().filename()));
        // Directory order is unspecified, so sorting makes the result comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace kestrel::test
