#pragma once
// Host file names compared the way the old PC's file system compared them:
// without regard to the case of the Latin letters. Record names (VexaN.dat)
// are plain ASCII, so only A-Z fold; other bytes, the UTF-8 of a Cyrillic
// name included, are compared as they are.

#include <string>
#include <string_view>

namespace platform {

std::string ascii_lower(std::string_view s);
bool same_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace platform
