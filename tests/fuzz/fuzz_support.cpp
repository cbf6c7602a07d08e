/*
 * Makes one randomly named folder on the first request and returns the same path until static
 * destruction removes it.
 */
#include "fuzz_support.hpp"

#include <random>
#include <string>

#include "platform/env.hpp"

namespace kestrel::fuzz {

namespace {

struct Scratch {
    std::filesystem::path path;
    Scratch() {
        std::random_device rd;
        path = platform::temp_folder() / ("kestrel-fuzz-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~Scratch() {
        // Taking an error code keeps a failed removal from throwing, which in a destructor would
        // terminate the process.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::filesystem::path& scratch_folder() {
    static Scratch scratch;
    return scratch.path;
}

}  // namespace kestrel::fuzz
