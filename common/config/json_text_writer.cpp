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

// Appends \uXXXX for one UTF-16 unit at text; returns the end.
char* Hex4(uint32_t unit, char* text) {
  static const char kHex[] = "0123456789abcdef";
  text[0] = '\\';
  text[1] = 'u';
  text[2] = kHex[(unit >> 12) & 0xF];
  text[3] = kHex[(unit >> 8) & 0xF];
  text[4] = kHex[(unit >> 4) & 0xF];
  text[5] = kHex[unit & 0xF];
  return text + 6;
}

// A whole number of 1/1024ths below 1e7 in magnitude (most coordinates and
// scores) is exactly value * 10^10 / 10^10 with fewer than 18 digits, so %.17g
// prints it exactly, in fixed notation, without trailing zeros. Returns
// nullptr for any other value, else the end of the text.
char* ShortReal(double value, char* text) {
  const double scaled = std::fabs(value) * 1024.0;
  if (!(scaled < 1.024e10)) return nullptr;
  const uint64_t whole = static_cast<uint64_t>(scaled);
  if (static_cast<double>(whole) != scaled) return nullptr;
  constexpr uint64_t kTenPow10 = 10000000000u;
  const uint64_t tenths = whole * 9765625u;  // |value| * 10^10
  char* end = text;
  if (std::signbit(value)) *end++ = '-';
  end = std::to_chars(end, end + 24, tenths / kTenPow10).ptr;
  *end++ = '.';
  uint64_t fraction = tenths % kTenPow10;
  if (fraction == 0) {
    *end++ = '0';
    return end;
  }
  int count = 10;
  while (fraction % 10 == 0) fraction /= 10, --count;
  for (int i = count - 1; i >= 0; --i, fraction /= 10) end[i] = char('0' + fraction % 10);
  return end + count;
}

// A real as the library prints it: %.17g, with ".0" added when that shows
// neither a point nor an exponent. JSON has no token for NaN or the
// infinities, so they are written as 0.0 (see WithFiniteReals). At most 32
// bytes; returns the end.
char* RealText(double value, char* text) {
  if (!std::isfinite(value)) value = 0.0;
  if (char* end = ShortReal(value, text)) return end;
  char* end = std::to_chars(text, text + 32, value, std::chars_format::general, 17).ptr;
  if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
    *end++ = '.';
    *end++ = '0';
  }
  return end;
}

// Bytes that both quoting rules copy as they are.
bool IsPlain(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; }

bool AllPlain(std::string_view value) {
  for (char c : value) {
    if (!IsPlain(static_cast<unsigned char>(c))) return false;
  }
  return true;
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

bool HasNonFiniteReal(const Json::Value& value) {
  if (value.isArray() || value.isObject()) {
    for (const Json::Value& child : value) {
      if (HasNonFiniteReal(child)) return true;
    }
    return false;
  }
  return value.type() == Json::realValue && !std::isfinite(value.asDouble());
}

namespace {

void ReplaceNonFiniteReals(Json::Value* value) {
  if (value->isArray() || value->isObject()) {
    for (Json::Value& child : *value) ReplaceNonFiniteReals(&child);
  } else if (value->type() == Json::realValue && !std::isfinite(value->asDouble())) {
    // Keeps the comments a value carries.
    Json::Value zero(0.0);
    zero.swapPayload(*value);
  }
}

}  // namespace

Json::Value WithFiniteReals(const Json::Value& value) {
  Json::Value copy = value;
  ReplaceNonFiniteReals(&copy);
  return copy;
}

JsonTextWriter::JsonTextWriter(JsonTextLayout layout, std::string* out)
    : mStyled(layout == JsonTextLayout::kStyled), mOut(out) {
  mFrames.reserve(16);
}

void JsonTextWriter::Finish() { Flush(); }

void JsonTextWriter::NewLine(size_t depth) {
  Put('\n');
  for (size_t i = 0; i < depth; ++i) Put('\t');
}

void JsonTextWriter::OpenBracket(Frame* frame) {
  if (mStyled && !mIndented) NewLine(mFrames.size() - 1);
  Put(frame->array ? '[' : '{');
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
    Put(empty.data(), empty.size());
  } else {
    if (mStyled) NewLine(mFrames.size() - 1);
    Put(bracket);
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
    Quoted(name);
    Put(" : ", 3);
  } else {
    Quoted(name);
    Put(": ", 2);
  }
  mIndented = false;
}

void JsonTextWriter::Int(int64_t value) {
  BeforeValue();
  char* text = Room();
  Commit(std::to_chars(text, text + kTokenRoom, value).ptr);
  AfterValue();
}

void JsonTextWriter::UInt(uint64_t value) {
  BeforeValue();
  char* text = Room();
  Commit(std::to_chars(text, text + kTokenRoom, value).ptr);
  AfterValue();
}

void JsonTextWriter::Real(double value) {
  BeforeValue();
  Commit(RealText(value, Room()));
  AfterValue();
}

void JsonTextWriter::String(std::string_view value) {
  BeforeValue();
  Quoted(value);
  AfterValue();
}

void JsonTextWriter::Quoted(std::string_view value) {
  if (AllPlain(value)) {
    Put('"');
    Put(value.data(), value.size());
    Put('"');
  } else if (mStyled) {
    StyledQuoted(value);
  } else {
    CompactQuoted(value);
  }
}

// Escapes as the styled writer writes them (control characters and every
// well-formed UTF-8 sequence beyond ASCII as \u escapes), except that bytes
// which are not UTF-8 are kept as they are, so that the reader, which takes
// raw bytes unchanged, gives back exactly the same string.
void JsonTextWriter::CompactQuoted(std::string_view value) {
  Put('"');
  const auto* s = reinterpret_cast<const unsigned char*>(value.data());
  const auto* e = s + value.size();
  while (s < e) {
    const unsigned char c = *s;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      const unsigned char* run = s;
      while (run < e && *run >= 0x20 && *run < 0x80 && *run != '"' && *run != '\\') ++run;
      Put(reinterpret_cast<const char*>(s), size_t(run - s));
      s = run;
      continue;
    }
    switch (c) {
      case '"': Put("\\\"", 2); break;
      case '\\': Put("\\\\", 2); break;
      case '\b': Put("\\b", 2); break;
      case '\f': Put("\\f", 2); break;
      case '\n': Put("\\n", 2); break;
      case '\r': Put("\\r", 2); break;
      case '\t': Put("\\t", 2); break;
      default:
        if (c < 0x20) {
          Commit(Hex4(c, Room()));
        } else {
          uint32_t codePoint = 0;
          const size_t length = Utf8Sequence(s, e, &codePoint);
          if (length == 0) {
            Put(char(c));
          } else {
            if (codePoint < 0x10000) {
              Commit(Hex4(codePoint, Room()));
            } else {
              codePoint -= 0x10000;
              Commit(Hex4(0xDC00 + (codePoint & 0x3FF), Hex4(0xD800 + (codePoint >> 10), Room())));
            }
            s += length;
            continue;
          }
        }
    }
    ++s;
  }
  Put('"');
}

// Text that needs an escape is quoted by the library itself, so that its
// handling of bytes which are not UTF-8 is kept exactly.
void JsonTextWriter::StyledQuoted(std::string_view value) {
  static const Json::StreamWriterBuilder kBuilder;
  const std::string quoted =
      Json::writeString(kBuilder, Json::Value(value.data(), value.data() + value.size()));
  Put(quoted.data(), quoted.size());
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
