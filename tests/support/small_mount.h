#pragma once
// A small file system of the test's own (a 4 KiB tmpfs), for the failures
// a real one can have: read-only, or full to the last byte. Mounting needs
// the right to do so, as CI has when it runs as root; elsewhere mounted()
// is false and why() says why, for the test to skip with.

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace testing_support {

class SmallMount {
 public:
  enum Kind { writable, read_only };
  SmallMount(const std::string& folder, Kind kind) : folder_(folder) {
    ::mkdir(folder.c_str(), 0755);
    // Open to every user, for a program that the test runs as another.
    const unsigned long flags = kind == read_only ? MS_RDONLY : 0;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, "size=4k,mode=0777") == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallMount(const SmallMount&) = delete;
  SmallMount& operator=(const SmallMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

  // Fills the file system to the last byte with a file named "filler";
  // false when that file cannot be made.
  bool fill() const {
    FILE* f = std::fopen((folder_ + "/filler").c_str(), "wb");
    if (f == nullptr) return false;
    const std::string block(512, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {}
    std::fclose(f);
    return true;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace testing_support
