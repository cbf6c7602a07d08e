// Installed on a test's search path as `powershell`. It reads its instructions from the
// environment:
//   KESTREL_FAKE_PS_RECORD   file to which every argument is written, each followed by a NUL byte
//   KESTREL_FAKE_PS_STDOUT   file whose bytes are copied to standard output
//   KESTREL_FAKE_PS_STDERR   file whose bytes are copied to standard error
//   KESTREL_FAKE_PS_EXIT     exit status (default 0)
// A last argument "wait-for:PATH" makes it wait (at most two minutes) until PATH exists.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../tool_support.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

void copy_to(const std::filesystem::path& p, FILE* out) {
    if (p.empty()) return;
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string bytes = ss.str();
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fflush(out);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> args = kestrel::tools::arguments(argc, argv);
    if (auto record = kestrel::tools::env_path("KESTREL_FAKE_PS_RECORD"); !record.empty()) {
        // Tests that do not wait for this program poll for the record: it appears whole or not at all.
        std::filesystem::path part = record;
        part += ".part";
        {
            std::ofstream f(part, std::ios::binary | std::ios::trunc);
            for (const auto& a : args) {
                f.write(a.data(), static_cast<std::streamsize>(a.size()));
                f.put('\0');
            }
        }
        std::error_code ec;
        std::filesystem::remove(record, ec);
        std::filesystem::rename(part, record, ec);
    }
    if (!args.empty() && args.back().starts_with("wait-for:")) {
        const std::string text = args.back().substr(9);
        const std::filesystem::path release(std::u8string(text.begin(), text.end()));
        for (int i = 0; i < 1200; ++i) {
            std::error_code ec;
            if (std::filesystem::exists(release, ec)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    copy_to(kestrel::tools::env_path("KESTREL_FAKE_PS_STDOUT"), stdout);
    copy_to(kestrel::tools::env_path("KESTREL_FAKE_PS_STDERR"), stderr);
    const char* code = std::getenv("KESTREL_FAKE_PS_EXIT");
    return code ? std::atoi(code) : 0;
}
