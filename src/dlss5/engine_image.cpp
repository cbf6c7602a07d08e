#include "dlss5/dlss5.hpp"

// Defined by the build: the engine module's file image between these two symbols.
extern "C" const unsigned char kestrel_engine_image_data[];
extern "C" const unsigned char kestrel_engine_image_end[];

namespace kestrel::dlss5 {

std::span<const unsigned char> engine_module_image() {
    return {kestrel_engine_image_data, kestrel_engine_image_end};
}

}  // namespace kestrel::dlss5
