// The result screen of a record as a picture, without a window.
//
// Each picture is drawn on a PC of its own, so that nothing of one record's
// screen (the console cursor, the drawing colours) can reach the next one's.
// The screen is the analyser's: graphics started, then the result screen
// built from the series with the stems drawn first, exactly as beatview
// builds it after loading the record.
//
// Picture names come from the records' paths below the folder that was
// given, so that a teacher finds group1/Vexa7.dat as group1_Vexa7.png. Two
// records can still flatten to one name (group1/Vexa7.dat and a folder
// argument of its own with Vexa7.dat, or VEXA7.DAT beside Vexa7.dat on a
// folder that a case-blind system may share); the later one in table order
// then gets a number, so no picture overwrites another. A name too long for
// the file system is shortened in the middle (see fitted_stem).

#include <cstdint>
#include <cstdio>
#include <set>

#include "drawing/result_screen.h"
#include "base/names.h"
#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/offscreen.h"
#include "platform/pc/pc.h"
#include "platform/pixels/png.h"
#include "report/pictures.h"

namespace report {

namespace {

// group1/Vexa7.dat -> group1_Vexa7 (the stem of the picture name).
std::string flattened_stem(std::string_view relative) {
  std::string stem(relative);
  for (char& c : stem) {
    if (c == '/') c = '_';
  }
  constexpr std::string_view ext = analysis::kRecordExtension;
  if (stem.size() > ext.size() && base::ascii_lower(stem.substr(stem.size() - ext.size())) == ext) {
    stem.resize(stem.size() - ext.size());
  }
  return stem;
}

// A file name may have at most 255 bytes. The longest ending a name gets
// here is "~" and a number of the collision count, and ".png".
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxStemBytes = kMaxNameBytes - 4 - 12;
constexpr size_t kKeptBytes = 100;  // of each end of a stem that is too long

bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A stem short enough for a file name. A long one keeps its beginning (the
// top folders) and its end (the record's own name), so that a teacher still
// recognises it, and puts in place of the middle a hash of the whole stem,
// so that two stems that differ only there still get different names. The
// cuts never split a UTF-8 character.
std::string fitted_stem(std::string stem) {
  if (stem.size() <= kMaxStemBytes) return stem;
  size_t head = kKeptBytes;
  while (head > 0 && utf8_continuation(stem[head])) --head;
  size_t tail = stem.size() - kKeptBytes;
  while (tail < stem.size() && utf8_continuation(stem[tail])) ++tail;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  for (char c : stem) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return stem.substr(0, head) + "~" + hex + "~" + stem.substr(tail);
}

}  // namespace

std::vector<std::string> picture_names(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  std::set<std::string> taken;  // folded, so that Vexa7.png and VEXA7.png never meet
  for (const Entry& entry : entries) {
    // Standard input's picture is stdin.png: a name that starts with "-"
    // would read as an option to the next command that is given it.
    const bool from_stdin = entry.path == kStdin && entry.relative.empty();
    const std::string stem =
        from_stdin ? std::string("stdin")
                   : fitted_stem(flattened_stem(entry.relative.empty() ? entry.path : entry.relative));
    std::string name = stem + ".png";
    for (int n = 2; !taken.insert(base::ascii_lower(name)).second; ++n) {
      name = stem + "~" + std::to_string(n) + ".png";
    }
    names.push_back(std::move(name));
  }
  return names;
}

base::Result<void> Painter::paint(const analysis::Series& series, const std::string& png_path) const {
  platform::OffscreenPc screen(fonts_);
  screen.start_graphics();
  drawing::build_result_screen(screen.pc, series, drawing::Title::analyser, drawing::Stems::draw);
  return platform::write_png(png_path, screen.pc.display().frame());
}

}  // namespace report
