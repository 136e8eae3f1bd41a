#include "common/config/model_map.h"

#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {

ModelMap* ModelMap::GetInstance() {
  static ModelMap instance;
  return &instance;
}

ModelMap::~ModelMap() {
  for (auto& entry : mModels) entry.second.reset();
  mModels.clear();
  mShadowed.clear();
}

Model* ModelMap::Find(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const auto it = mModels.find(key);
  return it == mModels.end() ? nullptr : it->second.get();
}

void ModelMap::Insert(const std::string& key, Model* model) {
  if (model == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  std::unique_ptr<Model>& slot = mModels[key];
  if (!slot) {
    slot.reset(model);
    return;
  }
  if (slot.get() == model) return;
  for (const auto& kept : mShadowed) {
    if (kept.get() == model) return;
  }
  TAVRI_LOG(kLogWarning) << "model key already registered: " << key;
  mShadowed.emplace_back(model);
}

int ModelMap::FindOrCreate(const std::string& key, const Creator& create, Model** model) {
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const auto it = mModels.find(key);
  if (it != mModels.end()) {
    *model = it->second.get();
    return status::kOk;
  }
  std::unique_ptr<Model> created;
  const int code = create(&created);
  if (code != 0) return code;
  if (!created) return status::kObjectMissing;
  // A nested load on this thread may have registered the key meanwhile; the
  // first registration wins.
  Insert(key, created.release());
  *model = mModels[key].get();
  return status::kOk;
}

}  // namespace tavri
