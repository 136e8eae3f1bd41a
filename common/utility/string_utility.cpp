/*
 * Formats doubles through a string stream, tests prefixes and turns bytes into Base64 text; the
 * functions call no one another and keep no state between calls.
 */
#include "common/utility/string_utility.h"

#include <iomanip>
#include <sstream>

namespace tavri {

std::string DoubleToString(int precision, bool fixed, double value) {
  std::ostringstream out;
  // With fixed set, precision counts digits after the point; without it, significant digits, so
  // 1234567 at 3 gives 1.23e+06.
  out << std::setprecision(precision);
  if (fixed) out << std::fixed;
  out << value;
  return out.str();
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string Base64Encode(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() * 4 / 3 + 1);
  // The unsigned view keeps bytes from 0x80 up from sign-extending into the higher bits of v.
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const size_t rest = n - i;
  if (rest > 0) {
    // Absent bytes count as zero bits: "f" gives Zg== and "fo" gives Zm8=.
    unsigned v = unsigned(in[i]) << 16;
    if (rest == 2) v |= unsigned(in[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace tavri
