#pragma once
// The programs a player wants started beside the game, as the settings keep them.
#include <string>
#include <vector>

#include "core/json.hpp"

namespace kestrel::app {

struct CompanionProgram {
    std::string path;            // the program file, as the page sent it
    std::string args;            // one text, split by the system's rules when it starts
    bool closeWithGame = false;  // asked to close when the game is seen to end
    bool enabled = true;

    bool operator==(const CompanionProgram&) const = default;
};

Json companions_to_json(const std::vector<CompanionProgram>& list);
// Lenient, unlike the rest of the record: a list kept by hand may carry one broken entry, and the
// others should not be lost with it. An entry that is not an object, has no non-empty `path`
// text, or a member of the wrong type is dropped; missing members take their defaults; a value
// that is not an array at all reads as the empty list.
std::vector<CompanionProgram> companions_from_json(const Json& value);

}  // namespace kestrel::app
