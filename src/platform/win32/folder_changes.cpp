#include "platform/folder_changes.hpp"

namespace kestrel::platform {

// No watch here: every ask answers "may have changed", so callers list the folder as before.
FolderChanges::FolderChanges(std::filesystem::path folder) : folder_(std::move(folder)) {}

FolderChanges::~FolderChanges() = default;

bool FolderChanges::changed() { return true; }

}  // namespace kestrel::platform
