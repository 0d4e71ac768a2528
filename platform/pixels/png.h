#pragma once
// Indexed PNG files of screens. Screens are written with their palette so
// that an image viewer shows what the display showed, and read back as
// indices so that tests compare exactly what was drawn.

#include <stdexcept>
#include <string>

#include "base/result.h"
#include "platform/pixels/canvas.h"

namespace platform {

class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes an 8-bit (or 4-bit) indexed PNG; the error, when the file cannot
// be written, is a whole message with the path and the reason. The file is
// written whole by the file layer, so a reader never sees half a picture.
base::Result<void> write_png(const std::string& path, const Image& image);
// Reads an indexed PNG back into indices and palette. Throws PngError: only
// the tests read pictures, and a picture they cannot read fails the test.
Image read_png(const std::string& path);

}  // namespace platform
