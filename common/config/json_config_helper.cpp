#include "common/config/json_config_helper.h"

#include <cstdint>
#include <cstdio>

// Json::Reader and Json::StyledWriter are deprecated in jsoncpp 1.9 but are the
// parser and writer whose behaviour the configuration files rely on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/reader.h>
#include <json/writer.h>

#include "common/config/json_text_writer.h"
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

// The key test comes before clear, so a missing key leaves values as it was; after that the old
// content is gone. A non-empty object passes the type test, but indexing it by number raises the
// library's exception. If convert throws midway, the elements before it stay: [1, "z"] read as int
// leaves {1}.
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

// A constructor has no status to return, so the code of LoadFromFile is dropped; the null root is
// what tells the caller of a failure.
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

// isObject must come first: isMember raises the library's exception on an array or a scalar.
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

// The conversion runs before the assignment, so one that throws leaves *value alone. jsoncpp
// decides what converts: asInt takes 2.0 as 2 but refuses "text".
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

// A text that does not parse leaves an empty root: the reader keeps the
// members it had read before the error, which callers must never see.
int JsonConfigHelper::LoadFromString(const std::string& text, bool allowEncoded) {
  if (Parse(text, &mRoot)) return status::kOk;
  mRoot = Json::Value();
  if (!allowEncoded) return status::kJsonParseFailed;
  // Inversion moves every ASCII byte to the range 128 to 255, so a malformed ASCII text fails this
  // second attempt too and cannot be mistaken for an encoded one.
  std::string decoded;
  DecodeText(text, &decoded);
  if (Parse(decoded, &mRoot)) return status::kOk;
  mRoot = Json::Value();
  return status::kJsonParseFailed;
}

// A file that cannot be read returns before mRoot is touched, so an earlier value survives; a file
// that is read but does not parse leaves the root null.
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

// Inversion is its own inverse, so the same call encodes and decodes: '{' is 123, becomes 132, and
// comes back as 123. in and out must be different strings, since out is cleared before in is read.
int InvertBytes(const std::string& in, std::string* out) {
  out->clear();
  out->reserve(in.size());
  for (char c : in) out->push_back(char(~static_cast<unsigned char>(c)));
  return status::kOk;
}

int JsonConfigHelper::ToCompactString(std::string* out) const {
  out->clear();
  JsonTextWriter writer(JsonTextLayout::kCompact, out);
  writer.Value(mRoot);
  writer.Finish();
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
  const std::string text =
      (HasNonFiniteReal(mRoot) ? StyledText(WithFiniteReals(mRoot)) : StyledText(mRoot)) + "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    TAVRI_LOG(kLogError) << "save json fail " << path;
    return status::kJsonWriteFailed;
  }
  return status::kOk;
}

// Works in place and recurses where both sides have the name: {"a": {"y": 2}} merged with {"a":
// {"x": 1}} descends into "a", finds no "x" there and copies it, giving {"a": {"x": 1, "y": 2}}.
// Arrays are replaced whole, not joined.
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
    // A null member is copied by the else branch, because passing it to Merge would return
    // kInvalidInput and stop before the remaining names.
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
