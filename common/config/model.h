// Roots of every algorithm model: a model is created by a factory, loaded
// from the compact JSON text of its configuration, and read-only afterwards.
#pragma once

#include <string>

namespace tavri {

// Polymorphic root of models.
class MemBase {
 public:
  virtual ~MemBase() = default;
};

class Model : public MemBase {
 public:
  // Loads the model from a JSON text; 0 or a status code.
  virtual int Load(const std::string& config) = 0;
};

// Base of every model that has no members of its own kind.
class LeafModel : public Model {};

}  // namespace tavri
