#include "common/config/json_text_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <json/writer.h>

namespace tavri {
namespace {

// Length of the well-formed UTF-8 sequence at s[0] (at most end - s bytes),
// 0 when none starts there; *codePoint receives its value.
size_t Utf8Sequence(const unsigned char* s, const unsigned char* end, uint32_t* codePoint) {
  const unsigned char lead = s[0];
  size_t length;
  uint32_t value;
  uint32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (size_t(end - s) < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

void AppendHex4(uint32_t unit, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  const char text[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF],
                        kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out->append(text, 6);
}

// A string literal as the styled writer quotes it (control characters and every
// well-formed UTF-8 sequence beyond ASCII as \u escapes), except that bytes
// which are not UTF-8 are kept as they are, so that the reader, which takes raw
// bytes unchanged, gives back exactly the same string.
void AppendQuoted(const char* begin, const char* end, std::string* out) {
  out->push_back('"');
  const auto* s = reinterpret_cast<const unsigned char*>(begin);
  const auto* e = reinterpret_cast<const unsigned char*>(end);
  while (s < e) {
    const unsigned char c = *s;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      const unsigned char* run = s;
      while (run < e && *run >= 0x20 && *run < 0x80 && *run != '"' && *run != '\\') ++run;
      out->append(reinterpret_cast<const char*>(s), size_t(run - s));
      s = run;
      continue;
    }
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        if (c < 0x20) {
          AppendHex4(c, out);
        } else {
          uint32_t codePoint = 0;
          const size_t length = Utf8Sequence(s, e, &codePoint);
          if (length == 0) {
            out->push_back(char(c));
          } else {
            if (codePoint < 0x10000) {
              AppendHex4(codePoint, out);
            } else {
              codePoint -= 0x10000;
              AppendHex4(0xD800 + (codePoint >> 10), out);
              AppendHex4(0xDC00 + (codePoint & 0x3FF), out);
            }
            s += length;
            continue;
          }
        }
    }
    ++s;
  }
  out->push_back('"');
}

template <typename Integer>
void AppendNumber(Integer value, std::string* out) {
  char text[24];
  const std::to_chars_result end = std::to_chars(text, text + sizeof(text), value);
  out->append(text, end.ptr);
}

// A whole number of 1/1024ths below 1e7 in magnitude (most coordinates and
// scores) is exactly value * 10^10 / 10^10 with fewer than 18 digits, so %.17g
// prints it exactly, in fixed notation, without trailing zeros. Returns false
// for any other value.
bool AppendShortReal(double value, std::string* out) {
  const double scaled = std::fabs(value) * 1024.0;
  if (!(scaled < 1.024e10) || scaled != std::trunc(scaled)) return false;
  constexpr uint64_t kTenPow10 = 10000000000u;
  const uint64_t tenths = static_cast<uint64_t>(scaled) * 9765625u;  // |value| * 10^10
  char text[32];
  char* end = text;
  if (std::signbit(value)) *end++ = '-';
  end = std::to_chars(end, text + sizeof(text), tenths / kTenPow10).ptr;
  *end++ = '.';
  uint64_t fraction = tenths % kTenPow10;
  if (fraction == 0) {
    *end++ = '0';
  } else {
    char digits[10];
    for (int i = 9; i >= 0; --i, fraction /= 10) digits[i] = char('0' + fraction % 10);
    int count = 10;
    while (digits[count - 1] == '0') --count;
    end = std::copy(digits, digits + count, end);
  }
  out->append(text, end);
  return true;
}

// A real as the styled writer prints it: %.17g, with ".0" added when that
// shows neither a point nor an exponent; non-finite values as it spells them.
void AppendReal(double value, std::string* out) {
  if (!std::isfinite(value)) {
    out->append(std::isnan(value) ? "null" : (value < 0 ? "-1e+9999" : "1e+9999"));
    return;
  }
  if (AppendShortReal(value, out)) return;
  char text[32];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 17);
  out->append(text, end.ptr);
  if (std::find_if(text, end.ptr, [](char c) { return c == '.' || c == 'e'; }) == end.ptr) {
    out->append(".0");
  }
}

bool IsPlainAscii(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

// A quoted string of the styled form. Text that needs no escape is quoted as
// it is; anything else is quoted by the library itself, so that its handling
// of bytes which are not UTF-8 is kept exactly.
void AppendStyledQuoted(std::string_view value, std::string* out) {
  if (std::all_of(value.begin(), value.end(),
                  [](char c) { return IsPlainAscii(static_cast<unsigned char>(c)); })) {
    out->push_back('"');
    out->append(value);
    out->push_back('"');
    return;
  }
  static const Json::StreamWriterBuilder kBuilder;
  out->append(Json::writeString(kBuilder, Json::Value(value.data(), value.data() + value.size())));
}

}  // namespace

bool CarriesComments(const Json::Value& value) {
  if (value.hasComment(Json::commentBefore) || value.hasComment(Json::commentAfterOnSameLine) ||
      value.hasComment(Json::commentAfter)) {
    return true;
  }
  if (value.isArray() || value.isObject()) {
    for (const Json::Value& child : value) {
      if (CarriesComments(child)) return true;
    }
  }
  return false;
}

void AppendJsonReal(double value, std::string* out) { AppendReal(value, out); }

void AppendCompactQuoted(std::string_view value, std::string* out) {
  AppendQuoted(value.data(), value.data() + value.size(), out);
}

JsonTextWriter::JsonTextWriter(JsonTextLayout layout, std::string* out)
    : mStyled(layout == JsonTextLayout::kStyled), mOut(out) {
  mFrames.reserve(16);
}

void JsonTextWriter::NewLine(size_t depth) {
  mOut->push_back('\n');
  mOut->append(depth, '\t');
}

void JsonTextWriter::OpenBracket(Frame* frame) {
  if (mStyled && !mIndented) NewLine(mFrames.size() - 1);
  mOut->push_back(frame->array ? '[' : '{');
  frame->open = true;
  mIndented = false;
}

void JsonTextWriter::BeforeValue() {
  if (mFrames.empty()) return;
  Frame& top = mFrames.back();
  if (!top.array) return;  // after the member's name
  if (!top.open) {
    OpenBracket(&top);
  } else {
    Separator();
  }
  if (mStyled) {
    if (!mIndented) NewLine(mFrames.size());
    mIndented = true;
  }
}

void JsonTextWriter::Open(bool array) {
  BeforeValue();
  mFrames.push_back(Frame{array, false});
}

void JsonTextWriter::Close(std::string_view empty, char bracket) {
  if (!mFrames.back().open) {
    mOut->append(empty);
  } else {
    if (mStyled) NewLine(mFrames.size() - 1);
    mOut->push_back(bracket);
  }
  mFrames.pop_back();
  AfterValue();
}

void JsonTextWriter::Key(std::string_view name) {
  Frame& top = mFrames.back();
  if (!top.open) {
    OpenBracket(&top);
  } else {
    Separator();
  }
  if (mStyled) {
    NewLine(mFrames.size());
    AppendStyledQuoted(name, mOut);
    mOut->append(" : ");
  } else {
    AppendCompactQuoted(name, mOut);
    mOut->append(": ");
  }
  mIndented = false;
}

void JsonTextWriter::Int(int64_t value) {
  BeforeValue();
  AppendNumber(value, mOut);
  AfterValue();
}

void JsonTextWriter::UInt(uint64_t value) {
  BeforeValue();
  AppendNumber(value, mOut);
  AfterValue();
}

void JsonTextWriter::Real(double value) {
  BeforeValue();
  AppendReal(value, mOut);
  AfterValue();
}

void JsonTextWriter::String(std::string_view value) {
  BeforeValue();
  if (mStyled) {
    AppendStyledQuoted(value, mOut);
  } else {
    AppendCompactQuoted(value, mOut);
  }
  AfterValue();
}

void JsonTextWriter::Value(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue: Null(); break;
    case Json::intValue: Int(value.asLargestInt()); break;
    case Json::uintValue: UInt(value.asLargestUInt()); break;
    case Json::realValue: Real(value.asDouble()); break;
    case Json::booleanValue: Bool(value.asBool()); break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      value.getString(&begin, &end);
      String(std::string_view(begin, size_t(end - begin)));
      break;
    }
    case Json::arrayValue: {
      BeginArray();
      const Json::ArrayIndex size = value.size();
      for (Json::ArrayIndex i = 0; i < size; ++i) Value(value[i]);
      EndArray();
      break;
    }
    case Json::objectValue: {
      BeginObject();
      const Json::Value::const_iterator end = value.end();
      for (auto it = value.begin(); it != end; ++it) {
        char const* nameEnd = nullptr;
        char const* name = it.memberName(&nameEnd);
        Key(std::string_view(name, size_t(nameEnd - name)));
        Value(*it);
      }
      EndObject();
      break;
    }
  }
}

}  // namespace tavri
