// Formatted output. Each conversion is parsed here, checked against its
// argument, and then handed alone to the C library's snprintf, so that the
// digits (rounding of %5.1f, exponents of %e) are exactly the C library's.
// Whatever does not parse as a conversion is copied as it stands.

#include "platform/text/format.h"

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Fields wider or more precise than this are no real format but a typo;
// they are written as text instead of filling memory with spaces.
constexpr int kMaxField = 4096;

enum class Length { none, h, l, ll };

struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  Length length = Length::none;
  char conversion = 0;
};

// Reads digits at `i`; returns -1 past kMaxField.
int read_number(std::string_view s, size_t& i) {
  int n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    n = n * 10 + (s[i] - '0');
    if (n > kMaxField) return -1;
    ++i;
  }
  return n;
}

// Parses the conversion that starts with the '%' at `start`. On success sets
// `end` past it; otherwise `end` is where the parse stopped.
bool parse_conversion(std::string_view s, size_t start, Conversion& conv, size_t& end) {
  size_t i = start + 1;
  while (i < s.size() && std::strchr("-+ 0#", s[i]) != nullptr && s[i] != '\0') conv.flags += s[i++];
  if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    conv.width = read_number(s, i);
    if (conv.width < 0) {
      end = i;
      return false;
    }
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    conv.precision = read_number(s, i);
    if (conv.precision < 0) {
      end = i;
      return false;
    }
  }
  if (i < s.size() && s[i] == 'h') {
    conv.length = Length::h;
    ++i;
  } else if (i < s.size() && s[i] == 'l') {
    ++i;
    conv.length = Length::l;
    if (i < s.size() && s[i] == 'l') {
      conv.length = Length::ll;
      ++i;
    }
  }
  end = i;
  if (i >= s.size() || std::strchr("diuxXocsfeEgG%", s[i]) == nullptr || s[i] == '\0') return false;
  // "%%" takes nothing in between; in "%-%" the second sign begins the
  // next conversion.
  if (s[i] == '%' && i != start + 1) return false;
  conv.conversion = s[i];
  end = i + 1;
  return true;
}

template <class T>
void append_printf(std::string& out, const std::string& f, T value) {
  char small[128];
  const int n = std::snprintf(small, sizeof small, f.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), f.c_str(), value);
  out.append(big.data(), static_cast<size_t>(n));
}

// Formats one checked conversion; false when the argument is of the wrong
// kind.
bool format_conversion(std::string& out, const Conversion& conv, const FormatArg& arg) {
  std::string f = "%" + conv.flags;
  if (conv.width >= 0) f += std::to_string(conv.width);
  if (conv.precision >= 0) f += "." + std::to_string(conv.precision);
  const auto& v = arg.value();
  switch (conv.conversion) {
    case 'd':
    case 'i': {
      const long long* n = std::get_if<long long>(&v);
      if (!n) return false;
      switch (conv.length) {
        case Length::h: append_printf(out, f + "hd", static_cast<short>(*n)); break;
        case Length::none: append_printf(out, f + "d", static_cast<int>(*n)); break;
        case Length::l: append_printf(out, f + "ld", static_cast<long>(*n)); break;
        case Length::ll: append_printf(out, f + "lld", *n); break;
      }
      return true;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      const long long* n = std::get_if<long long>(&v);
      if (!n) return false;
      const char c = conv.conversion;
      switch (conv.length) {
        case Length::h: append_printf(out, f + "h" + c, static_cast<unsigned short>(*n)); break;
        case Length::none: append_printf(out, f + c, static_cast<unsigned>(*n)); break;
        case Length::l: append_printf(out, f + "l" + c, static_cast<unsigned long>(*n)); break;
        case Length::ll: append_printf(out, f + "ll" + c, static_cast<unsigned long long>(*n)); break;
      }
      return true;
    }
    case 'c': {
      const long long* n = std::get_if<long long>(&v);
      if (!n) return false;
      append_printf(out, f + "c", static_cast<int>(static_cast<unsigned char>(*n)));
      return true;
    }
    case 's': {
      const char* const* p = std::get_if<const char*>(&v);
      if (!p) return false;
      append_printf(out, f + "s", *p ? *p : "(null)");
      return true;
    }
    default: {  // f e E g G
      const double* d = std::get_if<double>(&v);
      if (!d) return false;
      append_printf(out, f + conv.conversion, *d);
      return true;
    }
  }
}

}  // namespace

std::string format(std::string_view fmt, const std::vector<FormatArg>& args) {
  std::string out;
  size_t next_arg = 0;
  size_t i = 0;
  while (i < fmt.size()) {
    const size_t pct = fmt.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(fmt.substr(i));
      break;
    }
    out.append(fmt.substr(i, pct - i));
    Conversion conv;
    size_t end = pct + 1;
    if (!parse_conversion(fmt, pct, conv, end)) {
      // Not a conversion: the text read so far stands for itself, and the
      // scan goes on from where the parse stopped.
      out.append(fmt.substr(pct, end - pct));
      i = end;
      continue;
    }
    i = end;
    if (conv.conversion == '%') {
      out += '%';
      continue;
    }
    // A conversion without its argument, or with one of another kind, is
    // written as text; a mismatched argument is still used up, so that the
    // ones after it keep their places.
    if (next_arg >= args.size() || !format_conversion(out, conv, args[next_arg]))
      out.append(fmt.substr(pct, end - pct));
    if (next_arg < args.size()) ++next_arg;
  }
  return out;
}

}  // namespace platform
