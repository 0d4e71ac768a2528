#pragma once
// Host file names: compared the way the old PC's file system compared them,
// without regard to letter case, joined into paths and listed from a
// folder. There are two ways to fold the case. Record names (VexaN.dat)
// are plain ASCII, so ascii_lower folds only A-Z, and other bytes, the
// UTF-8 of a Cyrillic name included, are compared as they are. A name
// typed on the old PC is CP866, and fold_case folds its Cyrillic letters
// too.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

std::string ascii_lower(std::string_view s);
bool same_ignoring_ascii_case(std::string_view a, std::string_view b);

// The CP866 text with its letters in lower case: A-Z and the Cyrillic
// А-Я, Ё, Є, Ї, Ў. Every other byte is left as it is.
std::string fold_case(std::string_view cp866_text);

// `name` in `folder`: the folder and the name with one '/' between them, or
// the name alone when the folder is empty (the current folder).
std::string join_path(std::string_view folder, std::string_view name);

// The folder of `path`: what comes before its last '/', "/" for a name in
// the root, and "." for a bare name (in the current folder).
std::string folder_of(const std::string& path);

// `path` as a full path from the root: a relative one is taken from the
// current folder, and "." components go. Links and ".." are kept as they
// are, since what they mean depends on the folders they pass. A path that
// cannot be made full is returned as it is.
std::string full_path(const std::string& path);

// The names in a folder ("" is the current one), sorted, without "." and
// ".."; none at all when the folder is missing or cannot be listed, which
// a caller may have to tell from an empty folder (one that may be entered
// but not listed still answers for an exact name).
std::optional<std::vector<std::string>> folder_names(const std::string& folder);
// The same for a folder held open by the descriptor `folder` (which may be
// one that only reaches the names, O_PATH), which stays open.
std::optional<std::vector<std::string>> folder_names_at(int folder);

}  // namespace base
