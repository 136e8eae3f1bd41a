// The process-wide registry of models created by composites. A model is
// registered under its key once and shared by every later composite that
// lists the key, for the life of the process; the registry owns the models
// and destroys them when the process ends. Every operation is thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/config/model.h"

namespace tavri {

class ModelMap {
 public:
  // Creates a model (0 and the model in *model) or answers a status code.
  using Creator = std::function<int(std::unique_ptr<Model>* model)>;

  // The process-wide instance, created on first use.
  static ModelMap* GetInstance();

  ModelMap(const ModelMap&) = delete;
  ModelMap& operator=(const ModelMap&) = delete;
  ~ModelMap();

  // The model registered under key, or null.
  Model* Find(const std::string& key);
  // Registers model under key and takes ownership of it. A key keeps the
  // first model registered under it: a different model inserted later under
  // the same key is kept alive (pointers to it stay valid) but never found.
  void Insert(const std::string& key, Model* model);

  // The model registered under key in *model; when there is none, runs
  // create and registers what it makes. A failed creation registers nothing
  // and answers its code. The whole step holds the registry lock, so two
  // threads loading one key create one model; create may itself load nested
  // composites on the same thread.
  int FindOrCreate(const std::string& key, const Creator& create, Model** model);

 private:
  ModelMap() = default;

  std::recursive_mutex mMutex;
  std::map<std::string, std::unique_ptr<Model>> mModels;
  // Models inserted under a key that was already taken.
  std::vector<std::unique_ptr<Model>> mShadowed;
};

}  // namespace tavri
