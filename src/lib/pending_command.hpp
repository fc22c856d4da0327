// Answer of a command whose handler is not part of this build yet.
#pragma once

#include "lib/dispatch.hpp"

namespace penmar {

inline CommandResult command_not_built(std::string_view name) {
    return std::unexpected("Command " + std::string(name) + " is not available in this build yet");
}

}  // namespace penmar
