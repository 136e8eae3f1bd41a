// Roots of every algorithm parameter set (thresholds and switches), loaded
// from the compact JSON text of its configuration.
#pragma once

#include <string>

namespace tavri {

class Parameter {
 public:
  virtual ~Parameter() = default;
  // Loads the set from a JSON text; 0 or a status code.
  virtual int Load(const std::string& config) = 0;
};

// Base of most single parameter sets.
class LeafParameter : public Parameter {};

}  // namespace tavri
