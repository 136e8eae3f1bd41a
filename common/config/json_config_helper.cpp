#include "common/config/json_config_helper.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

// Json::Reader and Json::StyledWriter are deprecated in jsoncpp 1.9 but are the
// parser and writer whose behaviour the configuration files rely on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/reader.h>
#include <json/writer.h>

#include "common/utility/file_utility.h"
#include "common/utility/log_message.h"

namespace tavri {
namespace {

// Comments are accepted but not kept, so they never reach written texts. A
// text the reader gives up on by throwing (nesting deeper than its limit)
// does not parse.
bool Parse(const std::string& text, Json::Value* root) {
  try {
    Json::Reader reader;
    return reader.parse(text, *root, /*collectComments=*/false);
  } catch (const Json::Exception&) {
    return false;
  }
}

std::string StyledText(const Json::Value& root) {
  Json::StyledWriter writer;
  return writer.write(root);
}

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

// A real as the styled writer prints it: %.17g, with ".0" added when that
// shows neither a point nor an exponent; non-finite values as it spells them.
void AppendReal(double value, std::string* out) {
  if (!std::isfinite(value)) {
    out->append(std::isnan(value) ? "null" : (value < 0 ? "-1e+9999" : "1e+9999"));
    return;
  }
  char text[32];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 17);
  out->append(text, end.ptr);
  if (std::find_if(text, end.ptr, [](char c) { return c == '.' || c == 'e'; }) == end.ptr) {
    out->append(".0");
  }
}

// The compact text in one pass: the tokens of the styled writer with no
// whitespace but one blank after every ',' and ':'.
void AppendCompact(const Json::Value& value, std::string* out) {
  switch (value.type()) {
    case Json::nullValue: out->append("null"); break;
    case Json::intValue: AppendNumber(value.asLargestInt(), out); break;
    case Json::uintValue: AppendNumber(value.asLargestUInt(), out); break;
    case Json::realValue: AppendReal(value.asDouble(), out); break;
    case Json::booleanValue: out->append(value.asBool() ? "true" : "false"); break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      value.getString(&begin, &end);
      AppendQuoted(begin, end, out);
      break;
    }
    case Json::arrayValue: {
      out->push_back('[');
      const Json::ArrayIndex size = value.size();
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        if (i != 0) out->append(", ");
        AppendCompact(value[i], out);
      }
      out->push_back(']');
      break;
    }
    case Json::objectValue: {
      out->push_back('{');
      bool first = true;
      const Json::Value::const_iterator end = value.end();
      for (auto it = value.begin(); it != end; ++it) {
        if (!first) out->append(", ");
        first = false;
        char const* nameEnd = nullptr;
        char const* name = it.memberName(&nameEnd);
        AppendQuoted(name, nameEnd, out);
        out->append(": ");
        AppendCompact(*it, out);
      }
      out->push_back('}');
      break;
    }
  }
}

template <typename T, typename Convert>
int GetList(const Json::Value& root, const std::string& key, std::vector<T>* values,
            Convert convert) {
  if (!root.isObject() || !root.isMember(key)) return status::kJsonKeyMissing;
  const Json::Value& member = root[key];
  values->clear();
  if (!member.isArray() && !member.isObject()) return status::kOk;
  for (Json::ArrayIndex i = 0; i < member.size(); ++i) values->push_back(convert(member[i]));
  return status::kOk;
}

}  // namespace

JsonConfigHelper::JsonConfigHelper(const std::string& path) { LoadFromFile(path); }

JsonConfigHelper& JsonConfigHelper::operator=(const Json::Value& value) {
  mRoot = value;
  return *this;
}

int JsonConfigHelper::SetRoot(const Json::Value& value) {
  mRoot = value;
  return status::kOk;
}

Json::Value& JsonConfigHelper::GetMember(const std::string& key) { return mRoot[key]; }

Json::Value& JsonConfigHelper::GetElement(const int& index) {
  return mRoot[Json::ArrayIndex(index)];
}

bool JsonConfigHelper::HasKey(const std::string& key) const {
  return mRoot.isObject() && mRoot.isMember(key);
}

bool JsonConfigHelper::IsString(const std::string& key) const {
  return HasKey(key) && mRoot[key].isString();
}

std::vector<std::string> JsonConfigHelper::GetKeys() const {
  if (!mRoot.isObject()) return {};
  return mRoot.getMemberNames();
}

#define TAVRI_JSON_GETTER(Name, Type, Conversion)                    \
  int JsonConfigHelper::Name(const std::string& key, Type* value) const { \
    if (!HasKey(key)) return status::kJsonKeyMissing;                \
    *value = mRoot[key].Conversion();                                \
    return status::kOk;                                              \
  }

TAVRI_JSON_GETTER(GetBool, bool, asBool)
TAVRI_JSON_GETTER(GetInt, int, asInt)
TAVRI_JSON_GETTER(GetUInt, unsigned int, asUInt)
TAVRI_JSON_GETTER(GetInt64, int64_t, asInt64)
TAVRI_JSON_GETTER(GetUInt64, uint64_t, asUInt64)
TAVRI_JSON_GETTER(GetFloat, float, asFloat)
TAVRI_JSON_GETTER(GetDouble, double, asDouble)
TAVRI_JSON_GETTER(GetString, std::string, asString)
#undef TAVRI_JSON_GETTER

int JsonConfigHelper::GetIntArray(const std::string& key, std::vector<int>* values) const {
  return GetList(mRoot, key, values, [](const Json::Value& v) { return v.asInt(); });
}

int JsonConfigHelper::GetDoubleArray(const std::string& key, std::vector<double>* values) const {
  return GetList(mRoot, key, values, [](const Json::Value& v) { return v.asDouble(); });
}

int JsonConfigHelper::GetStringArray(const std::string& key,
                                     std::vector<std::string>* values) const {
  return GetList(mRoot, key, values, [](const Json::Value& v) { return v.asString(); });
}

int JsonConfigHelper::LoadFromString(const std::string& text, bool allowEncoded) {
  if (Parse(text, &mRoot)) return status::kOk;
  if (!allowEncoded) return status::kJsonParseFailed;
  std::string decoded;
  DecodeText(text, &decoded);
  mRoot = Json::Value();
  return Parse(decoded, &mRoot) ? status::kOk : status::kJsonParseFailed;
}

int JsonConfigHelper::LoadFromFile(const std::string& path) {
  std::string content;
  const int code = ReadFileToString(path, &content);
  if (code != 0) {
    TAVRI_LOG(kLogError) << "read file content failed: " << path;
    return code;
  }
  return LoadFromString(content, true);
}

int JsonConfigHelper::DecodeText(const std::string& in, std::string* out) {
  return InvertBytes(in, out);
}

int InvertBytes(const std::string& in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (char c : in) out->push_back(char(~static_cast<unsigned char>(c)));
  return status::kOk;
}

int JsonConfigHelper::ToCompactString(std::string* out) const {
  out->clear();
  AppendCompact(mRoot, out);
  return status::kOk;
}

std::string JsonConfigHelper::ToCompactString() const {
  std::string out;
  ToCompactString(&out);
  return out;
}

int JsonConfigHelper::SaveToFile(const std::string& path) const {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    TAVRI_LOG(kLogError) << "save json fail " << path;
    return status::kJsonWriteFailed;
  }
  const std::string text = StyledText(mRoot) + "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    TAVRI_LOG(kLogError) << "save json fail " << path;
    return status::kJsonWriteFailed;
  }
  return status::kOk;
}

int JsonConfigHelper::Merge(Json::Value& target, Json::Value& source) {
  if (source.isNull()) return status::kInvalidInput;
  if (!source.isObject()) {
    target = source;
    return status::kOk;
  }
  // An object source replaces a target that cannot hold members.
  if (!target.isNull() && !target.isObject()) target = Json::Value(Json::objectValue);
  for (const std::string& name : source.getMemberNames()) {
    Json::Value& from = source[name];
    if (target.isMember(name) && !from.isNull()) {
      const int code = Merge(target[name], from);
      if (code != 0) return code;
    } else {
      target[name] = from;
    }
  }
  return status::kOk;
}

}  // namespace tavri
#pragma GCC diagnostic pop
