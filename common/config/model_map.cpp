/*
 * Keeps the first model registered under each key and hands out raw pointers, which stay valid
 * because later arrivals are shelved in mShadowed and not deleted. The look-ups and insertions
 * share one recursive mutex, so a creator may enter the map again on its own thread.
 */
#include "common/config/model_map.h"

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
  std::unique_ptr<Model> owned(model);
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  std::unique_ptr<Model>& slot = mModels[key];
  if (!slot) {
    slot = std::move(owned);
    return;
  }
  // A pointer the map already owns, in the slot or shelved, must be released from owned, or it
  // would be deleted twice.
  bool held = slot.get() == model;
  for (const auto& kept : mShadowed) held = held || kept.get() == model;
  if (held) {
    owned.release();
    return;
  }
  mShadowed.push_back(std::move(owned));
}

int ModelMap::FindOrCreate(const std::string& key, const Creator& create, Model** model) {
  if (model == nullptr) return status::kInvalidInput;
  std::lock_guard<std::recursive_mutex> lock(mMutex);
  const auto it = mModels.find(key);
  if (it != mModels.end()) {
    *model = it->second.get();
    return status::kOk;
  }
  std::unique_ptr<Model> created;
  // Runs before a slot for key exists, so a failure leaves no empty entry behind.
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
