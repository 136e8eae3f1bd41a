/*
 * Helpers for a JSON configuration made of members, whose entries hold their settings inline or
 * name a file under a common path. ReadMemberConfig resolves both forms, and MemberText turns the
 * result into text that carries the common path. MemberConfigFile gives the canonical name of a
 * member's file; LoadingFiles keeps such names in a per-thread list while it lives, so a nested
 * load can detect through AnyBeingLoaded that a file leads back to itself.
 */
#include "common/config/composite_config.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/config/json_config_helper.h"
#include "common/utility/status.h"

namespace tavri {
namespace composite_config {

int ParseWithKeyList(const std::string& text, const std::string& listKey, JsonConfigHelper* helper,
                     std::vector<std::string>* keys) {
  const int code = helper->LoadFromString(text, true);
  if (code != 0) return code;
  return ReadKeyList(helper->GetRoot(), listKey, keys);
}

// An empty array is valid and duplicates are kept. On a wrong element the keys before it stay in
// the output: ["a", 3] fails with "a" stored.
int ReadKeyList(const Json::Value& root, const std::string& key, std::vector<std::string>* keys) {
  if (!root.isObject() || !root.isMember(key)) return status::kJsonKeyMissing;
  const Json::Value& list = root[key];
  if (!list.isArray()) return status::kJsonTypeError;
  keys->clear();
  for (const Json::Value& element : list) {
    if (!element.isString()) return status::kJsonTypeError;
    keys->push_back(element.asString());
  }
  return status::kOk;
}

int ReadString(const Json::Value& root, const std::string& key, std::string* value) {
  if (!root.isObject() || !root.isMember(key)) return status::kJsonKeyMissing;
  const Json::Value& member = root[key];
  if (!member.isString()) return status::kJsonTypeError;
  *value = member.asString();
  return status::kOk;
}

// An entry without "config" succeeds and leaves a null value. The entry must be an object or null,
// since isMember accepts nothing else.
int ReadMemberConfig(const Json::Value& entry, const std::string& commonPath, Json::Value* config) {
  *config = Json::Value();
  if (!entry.isMember("config")) return status::kOk;
  const Json::Value& member = entry["config"];
  if (member.isObject()) {
    *config = member;
    return status::kOk;
  }
  if (!member.isString()) return status::kJsonTypeError;
  JsonConfigHelper file;
  // Plain concatenation, so commonPath must end with its separator: "conf" and "a.json" would give
  // "confa.json".
  const int code = file.LoadFromFile(commonPath + member.asString());
  if (code != 0) return code;
  if (!file.GetRoot().isObject()) return status::kJsonTypeError;
  *config = file.GetRoot();
  return status::kOk;
}

std::string MemberText(Json::Value* config, const std::string& commonPath) {
  // A path the member sets itself wins; otherwise the caller's config is changed too.
  if (!config->isMember(kCommonPath)) (*config)[kCommonPath] = commonPath;
  JsonConfigHelper text;
  text.SetRoot(*config);
  return text.ToCompactString();
}

// Resolves links and ".." so that two spellings of one file compare equal. A path that cannot be
// resolved is returned as given.
std::string CanonicalFile(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  return error ? path : canonical.string();
}

std::string MemberConfigFile(const Json::Value& entry, const std::string& commonPath) {
  if (!entry.isObject() || !entry.isMember("config") || !entry["config"].isString()) {
    return std::string();
  }
  return CanonicalFile(commonPath + entry["config"].asString());
}

namespace {

std::vector<std::string>& FilesBeingLoaded() {
  thread_local std::vector<std::string> files;
  return files;
}

}  // namespace

LoadingFiles::LoadingFiles(std::vector<std::string> files) {
  for (std::string& file : files) {
    if (file.empty()) continue;
    FilesBeingLoaded().push_back(std::move(file));
    ++mMarked;
  }
}

// Drops the last mMarked names, so objects must be destroyed in reverse order of construction and
// on the thread that made them.
LoadingFiles::~LoadingFiles() {
  std::vector<std::string>& loading = FilesBeingLoaded();
  loading.resize(loading.size() - mMarked);
}

// Ask before marking the same files, or they will be found as their own ancestors. Empty names,
// which stand for inline members, never match.
bool LoadingFiles::AnyBeingLoaded(const std::vector<std::string>& files) {
  const std::vector<std::string>& loading = FilesBeingLoaded();
  for (const std::string& file : files) {
    if (!file.empty() && std::find(loading.begin(), loading.end(), file) != loading.end()) {
      return true;
    }
  }
  return false;
}

}  // namespace composite_config
}  // namespace tavri
