// Random ids for new records.
#pragma once

#include <string>

namespace penmar {

// A random version-4 UUID in lowercase hyphenated text (36 characters).
std::string random_uuid();

}  // namespace penmar
