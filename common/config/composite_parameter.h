// A parameter set made of member sets, created by type name from a composite
// configuration. It also maps the object keys under which an algorithm asks
// for its parts to the parameter and model keys they were loaded under.
//
// Configuration: "object_key_set" (the object keys, in loading order),
// optional "model_key_map" and "param_key_map" (object key to model or
// parameter key), "common_path", and one object entry {"type", "config"}
// per parameter key; "config" as on the model side, "null_param" marks an
// absent member. Copies share their members. A member whose configuration
// file is already being loaded further up (a cycle of files) gives -10309.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/config/parameter.h"

namespace tavri {

class CompositeParameter : public Parameter {
 public:
  CompositeParameter() = default;
  CompositeParameter(const CompositeParameter&) = default;
  CompositeParameter& operator=(const CompositeParameter&) = default;
  ~CompositeParameter() override = default;

  // Derived composites with keys of their own call this first and return
  // its code when non-zero. Members loaded before a failure stay.
  int Load(const std::string& config) override;
  // The factory by type name; the base knows none. The caller owns the result.
  virtual Parameter* CreateParameter(const std::string& type);

  // The member stored under paramKey, or null; the composite keeps ownership.
  Parameter* GetParam(const std::string& paramKey) const;
  // The key maps: 0 and the mapped key, or -10037 for an unknown object key.
  int GetParamKey(const std::string& objectKey, std::string* paramKey) const;
  int GetModelKey(const std::string& objectKey, std::string* modelKey) const;

 protected:
  std::map<std::string, std::shared_ptr<Parameter>> mParams;
  std::map<std::string, std::string> mParamKeyMap;
  std::map<std::string, std::string> mModelKeyMap;

 private:
  int LoadMembers(const std::string& config);
};

}  // namespace tavri
