// Test doubles of the model framework: the Param/Model pairs of a leaf
// algorithm and of a composite one, as every algorithm defines them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/config/composite_model.h"
#include "common/config/composite_parameter.h"
#include "common/config/json_config_helper.h"
#include "common/config/model.h"
#include "common/config/parameter.h"

namespace tavri {
namespace test {

// Records every text given to Load. A configuration holding "fail_with"
// makes Load answer that code, "throw" makes it throw, "sleep_ms" delays it.
class LoadRecorder {
 public:
  int Record(const std::string& config) {
    texts.push_back(config);
    JsonConfigHelper helper;
    if (helper.LoadFromString(config, false) != 0) return -1;
    int sleepMs = 0;
    if (helper.GetInt("sleep_ms", &sleepMs) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
    if (helper.HasKey("throw")) throw std::runtime_error("load failed");
    int failWith = 0;
    return helper.GetInt("fail_with", &failWith) == 0 ? failWith : 0;
  }
  const std::string& LastText() const { return texts.back(); }

  std::vector<std::string> texts;
};

// Counts the objects of one class made and alive in this process.
template <typename T>
struct Counted {
  Counted() { ++created, ++alive; }
  Counted(const Counted&) { ++created, ++alive; }
  ~Counted() { --alive; }
  static inline std::atomic<int> created{0};
  static inline std::atomic<int> alive{0};
};

// A leaf algorithm's pair: derive and load.
class RecordingModel : public LeafModel, public LoadRecorder, public Counted<RecordingModel> {
 public:
  int Load(const std::string& config) override { return Record(config); }
};
class RecordingParam : public LeafParameter, public LoadRecorder, public Counted<RecordingParam> {
 public:
  int Load(const std::string& config) override { return Record(config); }
};

// Classes of another algorithm, for the typed look-up.
class OtherModel : public LeafModel {
 public:
  int Load(const std::string&) override { return 0; }
};
class OtherParam : public LeafParameter {
 public:
  int Load(const std::string&) override { return 0; }
};

// A composite algorithm's pair: derive and name the member types.
class TestCompositeModel : public CompositeModel {
 public:
  Model* CreateModel(const std::string& type) override {
    if (type == "recording") return new RecordingModel;
    if (type == "other") return new OtherModel;
    if (type == "composite") return new TestCompositeModel;
    return nullptr;
  }
};
class TestCompositeParam : public CompositeParameter {
 public:
  Parameter* CreateParameter(const std::string& type) override {
    if (type == "recording") return new RecordingParam;
    if (type == "other") return new OtherParam;
    if (type == "composite") return new TestCompositeParam;
    return nullptr;
  }
};

// Model keys are process-wide: Key() gives each test keys of its own, and
// JsonText() writes every "@" of a text as that same prefix and every "%" as dir.
inline std::string KeyPrefix() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name() + ".";
}
inline std::string Key(const std::string& name) { return KeyPrefix() + name; }
inline std::string JsonText(const std::string& text, const std::string& dir = "") {
  std::string out;
  for (const char c : text) {
    if (c == '@') {
      out += KeyPrefix();
    } else if (c == '%') {
      out += dir;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace test
}  // namespace tavri
