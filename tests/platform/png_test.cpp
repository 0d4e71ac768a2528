// PNG files of screens: what is written is read back index for index, with
// its palette, and files that are no indexed picture are refused.

#include "platform/pixels/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::Image;
using platform::PngError;

class PngFiles : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_ / name; }
  testing_support::TempFolder dir_{"png-test"};
};

Image pattern(int width, int height) {
  Image img;
  img.canvas = platform::Canvas(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) img.canvas.set(x, y, static_cast<uint8_t>((x * 7 + y * 3) % 16));
  img.palette[0] = {0x12, 0x34, 0x56};  // a remapped background
  img.palette[15] = {0x01, 0x02, 0x03};
  return img;
}

TEST_F(PngFiles, IndicesAndPaletteRoundTrip) {
  for (const auto& [w, h] : {std::pair{640, 480}, {1, 1}, {3, 7}}) {
    const Image img = pattern(w, h);
    ASSERT_TRUE(write_png(path("screen.png"), img).ok());
    const Image back = platform::read_png(path("screen.png"));
    EXPECT_EQ(back.canvas, img.canvas) << w << "x" << h;
    EXPECT_EQ(back.palette, img.palette);
  }
  // Only the picture is left in the folder: the temporary file was renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(PngFiles, AnUnwritablePlaceIsAPngErrorAndLeavesNothing) {
  const std::string target = path("no/such/folder/screen.png");
  const base::Result<void> written = write_png(target, pattern(4, 4));
  ASSERT_FALSE(written.ok()) << "written";
  EXPECT_NE(written.error().text.find(target), std::string::npos) << written.error().text;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 0);
}

TEST_F(PngFiles, ALinkIsWrittenThroughToItsFile) {
  const Image img = pattern(5, 3);
  ASSERT_TRUE(write_png(path("old.png"), pattern(2, 2)).ok());
  fs::create_symlink("old.png", path("link.png"));
  fs::create_symlink("sub/new.png", path("dangling.png"));
  fs::create_directory(path("sub"));
  for (const char* name : {"link.png", "dangling.png"}) {
    EXPECT_TRUE(write_png(path(name), img).ok()) << name;
    EXPECT_TRUE(fs::is_symlink(path(name))) << name << " was replaced";
    EXPECT_EQ(platform::read_png(path(name)).canvas, img.canvas) << name;
  }
  EXPECT_EQ(platform::read_png(path("old.png")).canvas, img.canvas);
  EXPECT_EQ(platform::read_png(path("sub/new.png")).canvas, img.canvas);
}

TEST_F(PngFiles, WhatIsNoFileIsLeftAsItIsAndRefused) {
  ASSERT_EQ(::mkfifo(path("fifo.png").c_str(), 0644), 0);
  fs::create_directory(path("folder.png"));
  fs::create_symlink("fifo.png", path("to-fifo.png"));
  // A device of its own: the machine's devices are not for a test to risk.
  // Making one needs root; without it that case is left out.
  const bool device = ::mknod(path("device.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  struct Case {
    const char* name;
    fs::file_type type;
  };
  for (const Case& c :
       {Case{"fifo.png", fs::file_type::fifo}, Case{"folder.png", fs::file_type::directory},
        Case{"to-fifo.png", fs::file_type::fifo}, Case{"device.png", fs::file_type::character}}) {
    if (c.type == fs::file_type::character && !device) continue;
    const base::Result<void> written = write_png(path(c.name), pattern(4, 4));
    if (written.ok()) {
      ADD_FAILURE() << c.name << " written";
    } else {
      EXPECT_NE(written.error().text.find(c.name), std::string::npos) << written.error().text;
    }
    EXPECT_EQ(fs::status(path(c.name)).type(), c.type) << c.name << " was replaced";
  }
  // No temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), device ? 4 : 3);
}

// A file that is there already is replaced only when it holds a picture,
// or nothing at all; anything else, such as a record given by mistake, or
// a text that was only named .png, keeps every byte.
TEST_F(PngFiles, AFileIsReplacedOnlyWhenItHoldsAPicture) {
  const std::string record = "812 \r\n790 \r\n";
  struct Case {
    const char* name;
    std::string bytes;  // what is there before the write
    bool replaced;
  };
  std::string png_of_other_picture;
  ASSERT_TRUE(write_png(path("other.png"), pattern(2, 2)).ok());
  {
    std::ifstream in(path("other.png"), std::ios::binary);
    png_of_other_picture.assign(std::istreambuf_iterator<char>(in), {});
  }
  const Case cases[] = {
      {"a-picture.png", png_of_other_picture, true},
      {"empty.png", "", true},
      {"record.png", record, false},
      // The signature cut short, or one byte of it wrong, is no picture.
      {"short.png", png_of_other_picture.substr(0, 7), false},
      {"text.png", "\x89PNG\r\n\x1a\r rest", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path(c.name), std::ios::binary) << c.bytes;
    const base::Result<void> result = write_png(path(c.name), pattern(4, 4));
    const bool written = result.ok();
    if (!written) {
      EXPECT_EQ(result.error().text,
                "cannot write " + path(c.name) + ": it holds no PNG picture; it is left as it is");
    }
    EXPECT_EQ(written, c.replaced);
    std::ifstream in(path(c.name), std::ios::binary);
    const std::string now(std::istreambuf_iterator<char>(in), {});
    if (c.replaced) {
      EXPECT_EQ(platform::read_png(path(c.name)).canvas, pattern(4, 4).canvas);
    } else {
      EXPECT_EQ(now, c.bytes);
    }
  }
  // No temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(std::size(cases)) + 1);
}

TEST_F(PngFiles, WhatIsNoIndexedPngIsRefused) {
  // An RGB picture, written with libpng's simple interface.
  png_image rgb{};
  rgb.version = PNG_IMAGE_VERSION;
  rgb.width = 2;
  rgb.height = 2;
  rgb.format = PNG_FORMAT_RGB;
  const uint8_t pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  ASSERT_NE(png_image_write_to_file(&rgb, path("rgb.png").c_str(), 0, pixels, 0, nullptr), 0);
  std::ofstream(path("text.png")) << "not a picture";
  std::ofstream cut(path("cut.png"), std::ios::binary);
  ASSERT_TRUE(write_png(path("whole.png"), pattern(64, 64)).ok());
  {
    std::ifstream whole(path("whole.png"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    cut.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    cut.close();
  }
  for (const char* name : {"rgb.png", "text.png", "cut.png", "missing.png"}) {
    EXPECT_THROW(platform::read_png(path(name)), PngError) << name;
  }
  try {
    platform::read_png(path("rgb.png"));
  } catch (const PngError& e) {
    EXPECT_NE(std::string(e.what()).find("indexed"), std::string::npos) << e.what();
  }
}

}  // namespace
