/*
 * Folds and compares names byte by byte, changing only A to Z whatever the locale, so bytes of
 * non-ASCII letters must match exactly.
 */
#include "platform/host/names.h"

namespace platform {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Folding keeps the length, so unequal sizes settle it; the loop relies on this to index b.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace platform
