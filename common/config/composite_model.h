// A model made of member models, created by type name from a composite
// configuration and found by key. The members belong to the ModelMap: a key
// already registered there is shared, not loaded again.
//
// Configuration: "model_key_set" (the member keys, in loading order),
// "common_path" (the model directory, handed down to members that lack it),
// and one entry per key: an object {"type", "config"} or the path of a JSON
// file holding it. "config" is an object or a file name read from
// "common_path" + name; the type "null_model" marks an absent member. A member
// to be created from an entry or configuration file that is already being
// loaded further up (a cycle of files) gives -10309 and is not registered.
#pragma once

#include <map>
#include <string>

#include "common/config/model.h"

namespace tavri {

class CompositeModel : public Model {
 public:
  ~CompositeModel() override = default;

  // Derived composites with keys of their own call this first and return
  // its code when non-zero. Members loaded before a failure stay.
  int Load(const std::string& config) override;
  // The factory by type name; the base knows none. The caller owns the result.
  virtual Model* CreateModel(const std::string& type);

  // The member stored under key, or null.
  Model* GetModel(const std::string& key) const;

 protected:
  // Not owning: the models belong to the ModelMap.
  std::map<std::string, Model*> mModels;

 private:
  int LoadMembers(const std::string& config);
};

}  // namespace tavri
