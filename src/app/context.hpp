#pragma once
// What a command works with from outside itself: the environment (data folder and clock), the file
// dialogs and the window. The desktop shells, the command host and the unit tests each provide
// their own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/data_folder.hpp"
#include "core/result.hpp"

namespace kestrel::app {

struct FileFilter {
    std::string name;                   // "Roblox Player"
    std::vector<std::string> patterns;  // {"RobloxPlayerBeta.exe"}, {"*.ttf", "*.otf"}
};

struct DialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    std::filesystem::path initial_folder;  // empty: the system's choice
    std::string proposed_name;             // Save only
    bool multiple = false;                 // Open only
    std::string windows_script;            // the PowerShell script that shows this dialog on Windows
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows the dialog modally and answers the chosen paths, each exactly as the system names
    // it, in order; an empty list when the user cancels. A list, never text to split again: a
    // name may hold a line break or begin and end with spaces. The error is the system's
    // description of why no dialog could be shown.
    virtual Result<std::vector<std::string>> run(const DialogRequest& request) = 0;
};

struct WindowPoint {
    std::int32_t x = 0, y = 0;
};
struct WindowSize {
    std::uint32_t width = 0, height = 0;
};

// The window that sent a command. Positions and sizes are physical pixels unless named
// logical; failed operations are the implementation's to ignore.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual std::optional<WindowPoint> outer_position() = 0;
    virtual std::optional<WindowSize> outer_size() = 0;
    virtual bool is_maximized() = 0;
    virtual void unmaximize() = 0;
    virtual void set_min_size_logical(std::uint32_t width, std::uint32_t height) = 0;
    virtual void set_resizable(bool resizable) = 0;
    virtual void set_size_logical(std::uint32_t width, std::uint32_t height) = 0;
    virtual void set_size_physical(std::uint32_t width, std::uint32_t height) = 0;
    virtual void set_position_physical(std::int32_t x, std::int32_t y) = 0;
    virtual void set_always_on_top(bool on_top) = 0;
    virtual void center() = 0;
};

// Whole seconds since 1970-01-01 UTC.
using Clock = std::function<std::uint64_t()>;

// Where the program keeps its files and what time it is, handed to every operation that needs
// them the way an event loop is: nothing reads them from globals. main() makes the real one;
// tests make their own, with a folder and a clock of their choosing.
struct Environment {
    DataFolder data;
    Clock clock;
    // This user's data folder and the system clock.
    static Environment of_this_user();
};

struct Context {
    Environment env;
    Dialogs* dialogs = nullptr;        // null: no dialog can be shown
    WindowControl* window = nullptr;   // null: the caller is not a window with a web view
};

}  // namespace kestrel::app
