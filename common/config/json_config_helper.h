// JsonConfigHelper holds one JSON value with typed, status-returning getters,
// loading from text or file (plain or byte-complemented), compact and styled
// writing, and merging.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/utility/status.h"

namespace tavri {

class JsonConfigHelper {
 public:
  JsonConfigHelper() = default;
  // Loads path; on failure the root stays null.
  explicit JsonConfigHelper(const std::string& path);
  JsonConfigHelper& operator=(const Json::Value& value);

  int SetRoot(const Json::Value& value);
  Json::Value& GetRoot() { return mRoot; }
  const Json::Value& GetRoot() const { return mRoot; }

  // Member key of the root, created as null when missing (a null root becomes
  // an object). Raises the JSON library's exception when the root is neither
  // null nor an object.
  Json::Value& GetMember(const std::string& key);
  // Element index of the root (an array); raises the library's exception otherwise.
  Json::Value& GetElement(const int& index);

  bool HasKey(const std::string& key) const;
  bool IsString(const std::string& key) const;
  // Member names in the library's order (sorted); empty unless the root is an object.
  std::vector<std::string> GetKeys() const;

  // Typed getters: -10302 when the key is missing (output untouched), else the
  // converted member and 0. A value of the wrong type raises the JSON library's
  // exception; readers catch it with CatchJsonErrors and answer -10309.
  int GetBool(const std::string& key, bool* value) const;
  int GetInt(const std::string& key, int* value) const;
  int GetUInt(const std::string& key, unsigned int* value) const;
  int GetInt64(const std::string& key, int64_t* value) const;
  int GetUInt64(const std::string& key, uint64_t* value) const;
  int GetFloat(const std::string& key, float* value) const;
  int GetDouble(const std::string& key, double* value) const;
  int GetString(const std::string& key, std::string* value) const;
  // Lists: cleared, then filled in array order; a scalar member gives an empty list.
  int GetIntArray(const std::string& key, std::vector<int>* values) const;
  int GetDoubleArray(const std::string& key, std::vector<double>* values) const;
  int GetStringArray(const std::string& key, std::vector<std::string>* values) const;

  // Parses text (comments allowed); when it does not parse and allowEncoded
  // is set, parses it again with every byte complemented. 0 or -10300 (also
  // for nesting beyond the reader's limit); after a failure the root is null.
  int LoadFromString(const std::string& text, bool allowEncoded);
  // ReadFileToString then LoadFromString(content, true).
  int LoadFromFile(const std::string& path);
  static int DecodeText(const std::string& in, std::string* out);

  // The root on one line: no whitespace outside strings but one blank after
  // every ',' and ':'.
  int ToCompactString(std::string* out) const;
  std::string ToCompactString() const;
  // The styled multi-line text and a line end; -10006 when it cannot be written.
  int SaveToFile(const std::string& path) const;

  // Merges source into target: objects member by member, anything else replaces.
  // -10000 for a null source.
  static int Merge(Json::Value& target, Json::Value& source);

 private:
  Json::Value mRoot;
};

// Every byte complemented (b becomes 255 - b).
int InvertBytes(const std::string& in, std::string* out);

// Runs a reader body returning a status; an exception of the JSON library
// becomes -10309, an allocation failure -10008; nothing escapes.
template <typename Body>
int CatchJsonErrors(Body&& body) noexcept {
  try {
    return body();
  } catch (const Json::Exception&) {
    return status::kJsonTypeError;
  } catch (const std::bad_alloc&) {
    return status::kObjectMissing;
  } catch (...) {
    return status::kJsonTypeError;
  }
}

}  // namespace tavri
