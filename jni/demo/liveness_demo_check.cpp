// liveness_demo_check <session dir> [expected session state]
// Checks what the liveness driver left in its output directory: the last
// session-state JSON ("session_state.json") holds the expected state
// (default 2, passed); the kept pictures are PNG files of 300 x 300
// ("in_action_<i>.png") and 500 x 500 ("fanpai_<i>.png") pixels, opaque,
// at least one of them; "package.txt" decodes as the verification server
// reads it, with one picture entry per kept picture and the session id
// "demo". Prints what it found; exit status 1 on the first mismatch.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/file_utility.h"
#include "face/module/verification_package/liveness_package_settings.h"
#include "testsupport/verification_package_decoder.h"

namespace {

bool Fail(const std::string& what) {
  std::fprintf(stderr, "liveness demo check: %s\n", what.c_str());
  return false;
}

// Counts the pictures prefix_0.png, prefix_1.png, ...; each must be a PNG of
// side x side pixels whose alpha, when present, is 255 everywhere.
bool CheckPictures(const std::string& dir, const std::string& prefix, unsigned side, int* count) {
  for (*count = 0;; ++*count) {
    const std::string path = dir + "/" + prefix + "_" + std::to_string(*count) + ".png";
    if (!tavri::FileExists(path)) return true;
    tavri::ImageBaseCImg<unsigned char> picture;
    if (picture.Load(path) != 0) return Fail("cannot read " + path + " as a PNG");
    if (picture.GetWidth() != side || picture.GetHeight() != side) {
      return Fail(path + " is " + std::to_string(picture.GetWidth()) + " x " + std::to_string(picture.GetHeight()) +
                  ", not " + std::to_string(side) + " x " + std::to_string(side));
    }
    if (picture.GetChannels() == 4) {
      const unsigned char* alpha = picture.GetData() + size_t(3) * side * side;
      for (size_t i = 0; i < size_t(side) * side; ++i) {
        if (alpha[i] != 0xFF) return Fail(path + " is not opaque");
      }
    }
    std::printf("%s: %u x %u, %u channels\n", path.c_str(), side, side, picture.GetChannels());
  }
}

bool Check(const std::string& dir, int expectedState) {
  tavri::JsonConfigHelper state;
  if (state.LoadFromFile(dir + "/session_state.json") != 0) return Fail("no session state in " + dir);
  const Json::Value& root = state.GetRoot();
  if (!root.isObject() || !root["sessionState"].isInt()) return Fail("the session state has no \"sessionState\"");
  if (root["sessionState"].asInt() != expectedState) {
    return Fail("the session ended in state " + std::to_string(root["sessionState"].asInt()) + ", not " +
                std::to_string(expectedState));
  }
  std::printf("session state %d, actions %s", expectedState, state.ToCompactString().c_str());
  std::printf("\n");

  int inAction = 0, fanpai = 0;
  if (!CheckPictures(dir, "in_action", 300, &inAction) || !CheckPictures(dir, "fanpai", 500, &fanpai)) return false;
  if (inAction + fanpai == 0) return Fail("no picture was kept");

  std::string package;
  if (tavri::ReadFileToString(dir + "/package.txt", &package) != 0 || package.empty()) {
    return Fail("no package in " + dir);
  }
  tavri::test::DecodedPackage decoded;
  std::string error;
  if (!tavri::test::DecodeVerificationPackage(package, tavri::face::module::LivenessPackageSettings(), &decoded,
                                              &error)) {
    return Fail("the package does not decode: " + error);
  }
  if (decoded.json["SSID"].asString() != "demo") return Fail("the package's session id is not \"demo\"");
  if (decoded.json["JPG"].size() != unsigned(inAction + fanpai)) {
    return Fail("the package holds " + std::to_string(decoded.json["JPG"].size()) + " pictures, not " +
                std::to_string(inAction + fanpai));
  }
  std::printf("package: %zu characters, %u pictures, %zu signatures\n", package.size(), decoded.json["JPG"].size(),
              decoded.signatures.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <session dir> [expected session state]\n", argv[0]);
    return 2;
  }
  if (!Check(argv[1], argc > 2 ? std::atoi(argv[2]) : 2)) return 1;
  std::printf("liveness demo check: passed\n");
  return 0;
}
