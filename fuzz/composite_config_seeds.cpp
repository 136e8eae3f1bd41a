// File trees for the composite harness: members inline, in files, nested
// composites, shared keys, renamed keys and files that name each other.
#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

// Returns five named inputs, each a root configuration optionally followed by further file texts,
// joined by a line holding only "==". The texts refer to one another as /f1.json and /f2.json, so
// their order is part of each input. In "cycle" the root leads to the second text, that one to the
// third, and the third back to the second, a loop that a loader following references has to end by
// itself.
std::vector<Seed> Seeds() {
  return {
      {"inline", R"({"model_key_set": ["a", "b"], "object_key_set": ["a", "b"],
          "common_path": "%", "a": {"type": "leaf", "config": {"v": 1}},
          "b": {"type": "null_model"}})"},
      {"files", R"({"model_key_set": ["c"], "object_key_set": ["c"], "common_path": "%",
          "c": {"type": "composite", "config": "/f1.json"}})"
                "\n==\n"
                R"({"model_key_set": ["d"], "object_key_set": ["d"],
          "d": {"type": "leaf", "config": "/f2.json"}})"
                "\n==\n"
                R"({"threshold": 0.5, "name": "\u00e9t\u00e9"})"},
      {"entry_file", R"({"model_key_set": ["e"], "common_path": "%", "e": "%/f1.json"})"
                     "\n==\n"
                     R"({"type": "leaf", "config": "/f2.json"})"
                     "\n==\n"
                     "{}"},
      {"cycle", R"({"model_key_set": ["g"], "object_key_set": ["g"], "common_path": "%",
          "g": {"type": "composite", "config": "/f1.json"}})"
                "\n==\n"
                R"({"model_key_set": ["h"], "object_key_set": ["h"],
          "h": {"type": "composite", "config": "/f2.json"}})"
                "\n==\n"
                R"({"model_key_set": ["g"], "object_key_set": ["g"],
          "g": {"type": "composite", "config": "/f1.json"}})"},
      {"key_maps", R"({"object_key_set": ["x", "y"], "common_path": "/m",
          "model_key_map": {"x": "mx"}, "param_key_map": {"y": "py"},
          "x": {"type": "leaf"}, "py": {"type": "composite", "config": {"object_key_set": []}}})"},
  };
}

}  // namespace fuzz
}  // namespace tavri
