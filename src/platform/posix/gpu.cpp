#include "platform/gpu.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kestrel::platform {

namespace fs = std::filesystem;

std::string nvidia_adapter_name() {
    std::error_code ec;
    std::vector<fs::path> gpus;
    for (fs::directory_iterator it("/proc/driver/nvidia/gpus", ec), end; !ec && it != end; it.increment(ec))
        gpus.push_back(it->path());
    std::sort(gpus.begin(), gpus.end());  // bus order: the first adapter first
    for (const auto& gpu : gpus) {
        std::ifstream in(gpu / "information");
        if (!in) continue;
        std::stringstream ss;
        ss << in.rdbuf();
        std::string model = nvidia_model_from_information(ss.str());
        if (!model.empty()) return model;
    }
    return {};
}

std::string overlay_unavailable_reason() {
    return "DLSS 5 runs only on Windows: its engine needs Direct3D 12 and the NVIDIA NGX runtime, which this "
           "system does not have.";
}

}  // namespace kestrel::platform
