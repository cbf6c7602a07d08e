// Parts of the desktop hand-over that are the same on every system.
#include "platform/desktop.hpp"

#include <mutex>

namespace kestrel::platform {

namespace {

struct TestProgram {
    std::mutex lock;
    std::filesystem::path program;
};

TestProgram& test_file_manager() {
    static auto* p = new TestProgram;  // never destroyed
    return *p;
}

}  // namespace

void set_file_manager_for_tests(const std::filesystem::path& program) {
    std::lock_guard guard(test_file_manager().lock);
    test_file_manager().program = program;
}

std::filesystem::path file_manager_for_tests() {
    std::lock_guard guard(test_file_manager().lock);
    return test_file_manager().program;
}

std::string start_uri_command_line(std::string_view uri) {
    // The empty title first: `start` takes the first quoted argument as the window title.
    std::string line = "cmd /C start \"\" \"";
    line += uri;
    line += '"';
    return line;
}

}  // namespace kestrel::platform
