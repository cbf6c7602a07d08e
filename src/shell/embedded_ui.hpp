#pragma once
#include <span>

#include "shell/page_files.hpp"

namespace kestrel::shell {
// Every file under ui/, embedded by the build.
std::span<const PageFile> embedded_ui_files();
}
