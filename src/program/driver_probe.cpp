// kestrel_driver_probe: the child process the diagnostics' driver checks run in, so that no
// graphics driver is loaded into the program itself (see diagnostics/driver_probe.cpp).
#include <string>
#include <vector>

#include "diagnostics/diagnostics.hpp"
#include "platform/gpu_probe.hpp"
#include "platform/module.hpp"

int main(int argc, char** argv) {
    using namespace kestrel;
    platform::restrict_module_search();
    platform::prepare_probe_process();
    std::vector<std::string> args(argv + 1, argv + argc);
    diagnostics::run_driver_probe(args);
}
