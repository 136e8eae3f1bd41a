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

}  // namespace composite_config
}  // namespace tavri
