// The composite model and parameter framework over file trees made from the
// input: pieces separated by a line "==" are the top configuration and the
// files f1.json ... f5.json of a scratch directory ("%" in any piece stands
// for that directory), so members may name files that name each other. The
// top text is loaded as a composite model and as a composite parameter set.
// Every member receives an object text holding "common_path", and every
// failure is a code of the framework's table.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/config/composite_model.h"
#include "common/config/composite_parameter.h"
#include "common/config/json_config_helper.h"
#include "common/utility/status.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"

namespace {

using namespace tavri;

void CheckMemberText(const std::string& text) {
  JsonConfigHelper helper;
  TAVRI_FUZZ_CHECK(helper.LoadFromString(text, false) == 0);
  TAVRI_FUZZ_CHECK(helper.GetRoot().isObject());
  // Inherited when absent; a member configuration may carry its own.
  TAVRI_FUZZ_CHECK(helper.HasKey("common_path"));
}

// A leaf of either side that only checks the text it is given.
template <typename Base>
class CheckingLeaf : public Base {
 public:
  int Load(const std::string& config) override {
    CheckMemberText(config);
    return 0;
  }
};

class FuzzCompositeModel : public CompositeModel {
 public:
  int Load(const std::string& config) override {
    CheckMemberText(config);
    return CompositeModel::Load(config);
  }
  Model* CreateModel(const std::string& type) override {
    if (type == "leaf") return new CheckingLeaf<LeafModel>;
    if (type == "composite") return new FuzzCompositeModel;
    return nullptr;
  }
};

class FuzzCompositeParam : public CompositeParameter {
 public:
  int Load(const std::string& config) override {
    CheckMemberText(config);
    return CompositeParameter::Load(config);
  }
  Parameter* CreateParameter(const std::string& type) override {
    if (type == "leaf") return new CheckingLeaf<LeafParameter>;
    if (type == "composite") return new FuzzCompositeParam;
    return nullptr;
  }
};

bool InTable(int code) {
  static const std::set<int> kCodes = {
      status::kOk,           status::kJsonParseFailed, status::kJsonKeyMissing,
      status::kJsonTypeError, status::kKeyNotFound,    status::kFileOpenFailed,
      status::kUnknownType,  status::kObjectMissing};
  return kCodes.count(code) != 0;
}

std::vector<std::string> Pieces(const std::string& input, const std::string& dir) {
  std::vector<std::string> pieces(1);
  size_t start = 0;
  while (pieces.size() < 6) {
    const size_t mark = input.find("\n==\n", start);
    pieces.back() = input.substr(start, mark == std::string::npos ? std::string::npos : mark - start);
    if (mark == std::string::npos) break;
    start = mark + 4;
    pieces.emplace_back();
  }
  for (std::string& piece : pieces) {
    std::string replaced;
    for (char c : piece) {
      if (c == '%') {
        replaced += dir;
      } else {
        replaced += c;
      }
    }
    piece = std::move(replaced);
  }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzz::ScratchDir();
  const std::vector<std::string> pieces =
      Pieces(std::string(reinterpret_cast<const char*>(data), size), dir);
  for (size_t i = 1; i <= 5; ++i) {
    fuzz::WriteScratchFile("f" + std::to_string(i) + ".json", i < pieces.size() ? pieces[i] : "");
  }
  FuzzCompositeModel model;
  TAVRI_FUZZ_CHECK(InTable(model.CompositeModel::Load(pieces[0])));
  FuzzCompositeParam param;
  TAVRI_FUZZ_CHECK(InTable(param.CompositeParameter::Load(pieces[0])));
  return 0;
}
