// Indexed PNG through libpng. libpng reports errors by longjmp, so each
// libpng session runs in a function of its own whose locals are plain C
// data: nothing with a destructor lives between setjmp and the jump. The
// C++ side owns the file handles and buffers around it.

#include "platform/pixels/png.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"

namespace platform {

namespace {

// Larger pictures are no screenshot; refusing them keeps a damaged file
// from asking for gigabytes.
constexpr png_uint_32 kMaxSide = 8192;

struct ErrorSink {
  char message[256] = "";
};

void on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The picture is made in memory, and written whole by the file layer.
void write_data(png_structp png, png_bytep data, size_t length) {
  bool held = true;
  try {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    held = false;
  }
  if (!held) png_error(png, "out of memory");
}

void flush_data(png_structp) {}

// Makes the bytes of the picture's file. Returns false with the reason in
// `sink` on failure.
bool write_session(std::string* file, const Image& image, ErrorSink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (!png) {
    std::snprintf(sink.message, sizeof sink.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!info) std::snprintf(sink.message, sizeof sink.message, "out of memory");
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, file, write_data, flush_data);
  const Canvas& c = image.canvas;
  png_set_IHDR(png, info, static_cast<png_uint_32>(c.width()), static_cast<png_uint_32>(c.height()), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  for (int i = 0; i < 16; ++i) {
    colours[i].red = image.palette[static_cast<size_t>(i)].r;
    colours[i].green = image.palette[static_cast<size_t>(i)].g;
    colours[i].blue = image.palette[static_cast<size_t>(i)].b;
  }
  png_set_PLTE(png, info, colours, 16);
  png_write_info(png, info);
  for (int y = 0; y < c.height(); ++y) png_write_row(png, c.row(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// What a read session hands back. The buffers live outside the session,
// so that nothing the session allocates is lost by a jump.
struct ReadResult {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int palette_size = 0;
  png_color palette[256] = {};
  std::vector<uint8_t>* pixels = nullptr;
  std::vector<png_bytep>* rows = nullptr;
};

bool read_session(FILE* file, ReadResult& result, ErrorSink& sink) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (!png) {
    std::snprintf(sink.message, sizeof sink.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    if (!info) std::snprintf(sink.message, sizeof sink.message, "out of memory");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_init_io(png, file);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    std::snprintf(sink.message, sizeof sink.message, "not an indexed-colour image");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  result.width = png_get_image_width(png, info);
  result.height = png_get_image_height(png, info);
  png_colorp plte = nullptr;
  int n = 0;
  if (png_get_PLTE(png, info, &plte, &n) == 0) n = 0;
  result.palette_size = n;
  for (int i = 0; i < n && i < 256; ++i) result.palette[i] = plte[i];
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  result.pixels->assign(static_cast<size_t>(result.width) * result.height, 0);
  result.rows->resize(result.height);
  for (png_uint_32 y = 0; y < result.height; ++y)
    (*result.rows)[y] = result.pixels->data() + static_cast<size_t>(y) * result.width;
  png_read_image(png, result.rows->data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// What kind of entry a file of the given mode is, for a message.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// Whether the regular file at `path` begins with the PNG signature. A file
// that cannot be read cannot be shown to be a picture.
bool holds_png(const std::string& path) {
  static constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  const base::Result<base::RegularFile, base::OpenFailure> file = base::open_regular(path);
  std::string head;
  return file.ok() && base::read_up_to(file.value().fd.get(), head, sizeof kSignature).ok() &&
         head == std::string_view(kSignature, sizeof kSignature);
}

}  // namespace

base::Result<void> write_png(const std::string& path, const Image& image) {
  // Only a regular file (or nothing) is replaced: the rename that puts the
  // picture in place would put a plain file in place of a device, a FIFO
  // or a link, so a link is followed to its file, so that the link keeps
  // pointing at a picture that is new, and anything else is left alone.
  const base::Result<std::string> followed = base::follow_links(path);
  if (!followed.ok()) return base::Error::from_text("cannot write " + path + ": " + followed.error().text);
  const std::string& target = followed.value();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return base::Error::from_text("cannot write " + path + ": it is " + kind_of(st.st_mode) +
                                  ", not a picture file; it is left as it is");
  }
  // A file that is there already is replaced only when it is a picture
  // (an empty one holds nothing to lose), so that a path given by mistake,
  // such as the record on the screen, keeps what it holds.
  if (S_ISREG(st.st_mode) && st.st_size > 0 && !holds_png(target)) {
    return base::Error::from_text("cannot write " + path + ": it holds no PNG picture; it is left as it is");
  }
  std::string bytes;
  ErrorSink sink;
  if (!write_session(&bytes, image, sink))
    return base::Error::from_text("cannot write " + path + ": " + sink.message);
  const base::Result<void> written = base::replace_file(target, bytes);
  if (!written.ok())
    return base::Error{written.error().code, "cannot write " + path + ": " + written.error().text, {}};
  return {};
}

Image read_png(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw PngError("cannot read " + path + ": " + base::reason(errno));
  ErrorSink sink;
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  ReadResult result;
  result.pixels = &pixels;
  result.rows = &rows;
  if (!read_session(file.get(), result, sink)) throw PngError("cannot read " + path + ": " + sink.message);
  Image image;
  image.canvas = Canvas(static_cast<int>(result.width), static_cast<int>(result.height));
  image.canvas.pixels() = std::move(pixels);
  for (int i = 0; i < 16; ++i) {
    const png_color c = i < result.palette_size ? result.palette[i] : png_color{0, 0, 0};
    image.palette[static_cast<size_t>(i)] = Rgb{c.red, c.green, c.blue};
  }
  return image;
}

}  // namespace platform
