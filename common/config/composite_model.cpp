/*
 * Turns a composite configuration text into a map of member models shared through the ModelMap.
 * Load runs LoadMembers under CatchJsonErrors; LoadMembers parses the key list and then takes the
 * keys in list order: fetch the entry, read its config and type, and ask the ModelMap for the
 * model, which is created and loaded only when the key is not registered yet. The first non-zero
 * code ends the load, and members of earlier passes stay in mModels.
 */
#include "common/config/composite_model.h"

#include <memory>
#include <vector>

#include "common/config/composite_config.h"
#include "common/config/json_config_helper.h"
#include "common/config/model_map.h"
#include "common/utility/status.h"

namespace tavri {

int CompositeModel::Load(const std::string& config) {
  return CatchJsonErrors([&] { return LoadMembers(config); });
}

Model* CompositeModel::CreateModel(const std::string& /*type*/) { return nullptr; }

Model* CompositeModel::GetModel(const std::string& key) const {
  const auto it = mModels.find(key);
  return it == mModels.end() ? nullptr : it->second;
}

int CompositeModel::LoadMembers(const std::string& config) {
  using namespace composite_config;
  JsonConfigHelper helper;
  std::vector<std::string> keys;
  int code = ParseWithKeyList(config, "model_key_set", &helper, &keys);
  if (code != 0) return code;
  const Json::Value& root = helper.GetRoot();
  std::string commonPath;
  if ((code = ReadString(root, kCommonPath, &commonPath)) != 0) return code;

  for (const std::string& key : keys) {
    if (!root.isMember(key)) return status::kKeyNotFound;
    // A string entry is the path of the file holding the entry, as it stands.
    JsonConfigHelper entry;
    if (root[key].isString()) {
      if ((code = entry.LoadFromFile(root[key].asString())) != 0) return code;
    } else {
      entry.SetRoot(root[key]);
    }
    // Needed for both branches: the entry file may hold an array, and the entry in the text may be
    // a number.
    if (!entry.GetRoot().isObject()) return status::kJsonTypeError;

    Json::Value memberConfig;
    if ((code = ReadMemberConfig(entry.GetRoot(), commonPath, &memberConfig)) != 0) return code;
    std::string type;
    if ((code = ReadString(entry.GetRoot(), kType, &type)) != 0) return code;
    if (type == "null_model") continue;
    const std::string text = MemberText(&memberConfig, commonPath);

    // A member to be created from a file whose members are being loaded
    // further up is a cycle of composites.
    const std::vector<std::string> files{
        root[key].isString() ? CanonicalFile(root[key].asString()) : std::string(),
        MemberConfigFile(entry.GetRoot(), commonPath)};
    Model* model = nullptr;
    code = ModelMap::GetInstance()->FindOrCreate(
        key,
        [&](std::unique_ptr<Model>* created) {
          // Checked inside the callback and not before FindOrCreate, so a key that is already
          // registered is shared whatever files its entry names.
          if (LoadingFiles::AnyBeingLoaded(files)) return status::kJsonTypeError;
          created->reset(CreateModel(type));
          if (!*created) return status::kUnknownType;
          // Must live until the nested Load returns: a composite further down that names one of
          // these files meets the mark in the check above.
          const LoadingFiles loading(files);
          return (*created)->Load(text);
        },
        &model);
    if (code != 0) return code;
    mModels[key] = model;
  }
  return status::kOk;
}

}  // namespace tavri
