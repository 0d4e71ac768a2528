// Console fonts read from files, plain or gzip-compressed. Apart from the
// parser so that a build without zlib (the web page's, whose fonts are
// built in) can leave it out.

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>

#include "base/files.h"
#include "platform/pixels/font.h"

namespace platform {

namespace {

// A console font is a few kilobytes; a stream that inflates past this is
// not one.
constexpr size_t kMaxFileSize = 16u << 20;

[[noreturn]] void fail(const std::string& name, const std::string& what) {
  throw FontError("font " + name + ": " + what);
}

}  // namespace

Font Font::load(const std::string& path) {
  // Opened without waiting and looked at first: a FIFO in the font's place
  // would hold open() until a writer came, and a device may never end.
  base::Result<base::RegularFile, base::OpenFailure> opened = base::open_regular(path);
  if (!opened.ok()) {
    const base::OpenFailure& why = opened.error();
    if (why.step == base::OpenFailure::Step::open) {
      if (why.code == ENOENT)
        throw FontError("font " + path + " not found; it is part of the package " + kFontPackage +
                        " (install it, or point --font-dir at a folder that holds it)");
      throw FontError("font " + path + " cannot be opened: " + base::reason(why.code));
    }
    fail(path, why.kind == base::FileKind::folder ? "not a regular file (a folder)"
               : why.kind == base::FileKind::fifo ? "not a regular file (a FIFO)"
                                                  : "not a regular file");
  }
  const int fd = opened.value().fd.release();
  errno = 0;
  // gzread passes uncompressed files through unchanged, so .psf and .psf.gz
  // take the same path.
  std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzdopen(fd, "rb"), gzclose);
  if (!file) {
    ::close(fd);
    throw FontError("font " + path + " cannot be opened: out of memory");
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[16384];
  for (;;) {
    const int n = gzread(file.get(), chunk, sizeof chunk);
    if (n < 0) {
      int code = 0;
      const char* message = gzerror(file.get(), &code);
      throw FontError("font " + path + " cannot be read: " +
                      (code == Z_ERRNO ? base::reason(errno) : std::string(message)));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    if (bytes.size() > kMaxFileSize) fail(path, "the file is far too large for a console font");
  }
  return parse(bytes, path);
}

Fonts load_fonts(const std::string& dir) {
  const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  auto load_sized = [&](const char* file, int width, int height) {
    return require_size(Font::load(folder + file), width, height, folder + file);
  };
  return Fonts{load_sized(kCellFontFile, 8, 16), load_sized(kGraphicFontFile, 8, 8)};
}

}  // namespace platform
