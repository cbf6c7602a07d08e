#pragma once
// Helpers for benchmarks that measure a baseline tool in the same run.
#include <filesystem>
#include <string>
#include <vector>

namespace kestrel::bench {

// A fresh folder under the system's temporary folder, kept for the life of the process.
std::filesystem::path scratch_dir();

// Runs a program with arguments, standard input and output redirected to files (empty: none),
// and waits for it. Answers the exit status.
int run_tool(const std::vector<std::string>& argv, const std::filesystem::path& stdin_file,
             const std::filesystem::path& stdout_file);

}  // namespace kestrel::bench
