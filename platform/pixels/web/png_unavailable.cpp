// The web page's build writes no PNG pictures: the page shows the screen
// itself, and libpng is not available to it. A request for a picture fails
// the way an unwritable file does, and the callers already handle that.

#include "platform/pixels/png.h"

namespace platform {

base::Result<void> write_png(const std::string& path, const Image& image) {
  (void)image;
  return base::Error::from_text(path + ": this build writes no PNG pictures");
}

Image read_png(const std::string& path) { throw PngError(path + ": this build reads no PNG pictures"); }

}  // namespace platform
