// Reading steps shared by the model and the parameter composites.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

namespace tavri {

class JsonConfigHelper;

namespace composite_config {

constexpr const char* kCommonPath = "common_path";
constexpr const char* kType = "type";

// Parses a composite configuration text (complemented form allowed) into
// helper and reads its key list listKey: the parse code, or as ReadKeyList.
int ParseWithKeyList(const std::string& text, const std::string& listKey, JsonConfigHelper* helper,
                     std::vector<std::string>* keys);
// Member key of an object as a list of strings: -10302 when missing, -10309
// when it is not an array of strings.
int ReadKeyList(const Json::Value& root, const std::string& key, std::vector<std::string>* keys);
// Member key of an object as a string: -10302 when missing, -10309 when not a string.
int ReadString(const Json::Value& root, const std::string& key, std::string* value);
// The "config" of a member entry: a copy of the object, or the JSON file
// commonPath + name when it is a string (no separator added), or null when
// absent. -10309 for anything else, the file's load code when it cannot be read.
int ReadMemberConfig(const Json::Value& entry, const std::string& commonPath, Json::Value* config);
// Adds "common_path" to config when absent and answers its compact text.
std::string MemberText(Json::Value* config, const std::string& commonPath);

// The canonical form of the file a member's string "config" names
// (commonPath + name), or of path itself; empty for an inline "config".
std::string MemberConfigFile(const Json::Value& entry, const std::string& commonPath);
std::string CanonicalFile(const std::string& path);

// The files a member is read from, marked as being loaded on this thread for
// the object's life. A member read again from a file whose load is under way
// further up is a cycle of composites that would recurse without end.
class LoadingFiles {
 public:
  explicit LoadingFiles(std::vector<std::string> files);
  ~LoadingFiles();
  LoadingFiles(const LoadingFiles&) = delete;
  LoadingFiles& operator=(const LoadingFiles&) = delete;

  // Whether one of files (empty names aside) is being loaded on this thread.
  static bool AnyBeingLoaded(const std::vector<std::string>& files);

 private:
  size_t mMarked = 0;
};

}  // namespace composite_config
}  // namespace tavri
