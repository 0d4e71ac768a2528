#pragma once
// The formatted output that the programs use: the printf family's rules for
// the conversions they need (%d, %3d, %5.1f, %5.3f, %s, %%), on CP866
// bytes. A per-cent sign that does not begin a valid conversion is written
// as itself, as the old C library did, so that " 100%\n" prints literally.
// Arguments are typed, so a mismatch is a compile-time error instead of
// undefined behaviour.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class FormatArg {
 public:
  FormatArg(int v) : v_(static_cast<long long>(v)) {}
  FormatArg(long v) : v_(static_cast<long long>(v)) {}
  FormatArg(long long v) : v_(v) {}
  FormatArg(short v) : v_(static_cast<long long>(v)) {}
  FormatArg(double v) : v_(v) {}
  FormatArg(const char* v) : v_(v) {}
  FormatArg(const std::string& v) : v_(v.c_str()) {}
  const std::variant<long long, double, const char*>& value() const { return v_; }

 private:
  std::variant<long long, double, const char*> v_;
};

// Formats like the C library's sprintf. A conversion without an argument
// left, or whose argument has the wrong kind, is written as its own text.
std::string format(std::string_view fmt, const std::vector<FormatArg>& args);

template <class... A>
std::string formatf(std::string_view fmt, const A&... args) {
  return format(fmt, std::vector<FormatArg>{FormatArg(args)...});
}

}  // namespace platform
