/*
 * Builds a composite's parameter sets from its configuration text and keeps two maps from object
 * keys to parameter and model keys. LoadMembers first maps every object key to itself, then lets
 * the optional maps overwrite single entries, and then creates and loads one set per parameter key
 * through CreateParameter. Sets are owned by the composite through shared pointers and made anew
 * by each load, with no process-wide registry. An error ends the load with its code; key maps and
 * sets stored until then remain.
 */
#include "common/config/composite_parameter.h"

#include <vector>

#include "common/config/composite_config.h"
#include "common/config/json_config_helper.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

// For each listed object key that map names, calls apply(index, mapped key).
// -10309 when the map is not an object or a named value is not a string.
template <typename Apply>
int ApplyKeyMap(const Json::Value& root, const std::string& name,
                const std::vector<std::string>& objectKeys, Apply&& apply) {
  if (!root.isMember(name)) return status::kOk;
  const Json::Value& map = root[name];
  if (!map.isObject()) return status::kJsonTypeError;
  // The walk goes over the listed keys and not over the map, so a name that only the map holds is
  // ignored, whatever its value.
  for (size_t i = 0; i < objectKeys.size(); ++i) {
    if (!map.isMember(objectKeys[i])) continue;
    const Json::Value& mapped = map[objectKeys[i]];
    if (!mapped.isString()) return status::kJsonTypeError;
    apply(i, mapped.asString());
  }
  return status::kOk;
}

int FindKey(const std::map<std::string, std::string>& map, const std::string& objectKey,
            std::string* key) {
  const auto it = map.find(objectKey);
  if (it == map.end()) return status::kKeyNotFound;
  // The order matters to callers: an unknown object key gives kKeyNotFound even when no output was
  // passed.
  if (key == nullptr) return status::kInvalidInput;
  *key = it->second;
  return status::kOk;
}

}  // namespace

int CompositeParameter::Load(const std::string& config) {
  return CatchJsonErrors([&] { return LoadMembers(config); });
}

Parameter* CompositeParameter::CreateParameter(const std::string& /*type*/) { return nullptr; }

Parameter* CompositeParameter::GetParam(const std::string& paramKey) const {
  const auto it = mParams.find(paramKey);
  return it == mParams.end() ? nullptr : it->second.get();
}

int CompositeParameter::GetParamKey(const std::string& objectKey, std::string* paramKey) const {
  return FindKey(mParamKeyMap, objectKey, paramKey);
}

int CompositeParameter::GetModelKey(const std::string& objectKey, std::string* modelKey) const {
  return FindKey(mModelKeyMap, objectKey, modelKey);
}

int CompositeParameter::LoadMembers(const std::string& config) {
  using namespace composite_config;
  JsonConfigHelper helper;
  std::vector<std::string> keys;
  int code = ParseWithKeyList(config, "object_key_set", &helper, &keys);
  if (code != 0) return code;
  const Json::Value& root = helper.GetRoot();
  // Keys that neither map names keep this identity mapping.
  for (const std::string& key : keys) {
    mParamKeyMap[key] = key;
    mModelKeyMap[key] = key;
  }
  // Has to run before the parameter map, which rewrites keys: with "left" renamed to "eye", a
  // later look into "model_key_map" would search for "eye" and miss "left".
  code = ApplyKeyMap(root, "model_key_map", keys,
                     [&](size_t i, const std::string& modelKey) { mModelKeyMap[keys[i]] = modelKey; });
  if (code != 0) return code;
  // The member is then read from and stored under the parameter key.
  code = ApplyKeyMap(root, "param_key_map", keys, [&](size_t i, const std::string& paramKey) {
    // Store under the object key before it is overwritten. For a mapped to p this records a -> p
    // and then puts p in the list; the other way round it would record p -> p.
    mParamKeyMap[keys[i]] = paramKey;
    keys[i] = paramKey;
  });
  if (code != 0) return code;
  std::string commonPath;
  if ((code = ReadString(root, kCommonPath, &commonPath)) != 0) return code;

  for (const std::string& key : keys) {
    if (!root.isMember(key)) return status::kKeyNotFound;
    const Json::Value entry = root[key];
    // Entries are objects here; a string has no "type".
    if (!entry.isObject()) return entry.isString() ? status::kJsonKeyMissing : status::kJsonTypeError;
    std::string type;
    if ((code = ReadString(entry, kType, &type)) != 0) return code;
    // Skipped before its config is looked at, unlike on the model side, so the file it names need
    // not exist.
    if (type == "null_param") continue;
    // A member whose configuration file is already being loaded further up
    // is a cycle of composites.
    const std::vector<std::string> files{MemberConfigFile(entry, commonPath)};
    if (LoadingFiles::AnyBeingLoaded(files)) return status::kJsonTypeError;
    Json::Value memberConfig;
    if ((code = ReadMemberConfig(entry, commonPath, &memberConfig)) != 0) return code;
    const std::string text = MemberText(&memberConfig, commonPath);

    std::shared_ptr<Parameter> param(CreateParameter(type));
    if (!param) return status::kUnknownType;
    // Lasts until the end of this pass: it covers the nested Load, yet lets a later sibling use
    // the same file.
    const LoadingFiles loading(files);
    if ((code = param->Load(text)) != 0) return code;
    // Two object keys mapped to one parameter key put it in the list twice. The entry is then
    // loaded twice, and the second set replaces the first.
    mParams[key] = std::move(param);
  }
  return status::kOk;
}

}  // namespace tavri
