#pragma once
// The host's file names are the ground floor's (base/names.h). This header
// keeps their old names for the code that has not moved over yet.

#include "base/names.h"

namespace platform {
using base::ascii_lower;
using base::folder_names;
using base::folder_names_at;
using base::full_path;
using base::join_path;
using base::same_ignoring_ascii_case;
}  // namespace platform
