// Test-only reader of verification packages, playing the verification
// server: Base64, tag, unscrambling, reverse substitution, fold check and
// every signature back to its thumbnail and rectangle. Written from the
// package format, independently of the code that builds packages.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "common/utility/geometry.h"
#include "face/module/verification_package/liveness_package_settings.h"


namespace tavri {
namespace test {

struct DecodedSignature {
  std::vector<unsigned char> thumbnail;  // 80 x 80 grey values, row by row
  Rect rect;                             // the rectangle the thumbnail was cut from
};

struct DecodedPackage {
  std::string tag;
  std::string jsonText;
  Json::Value json;
  std::string signatureText;  // "SIG" with the substitution undone
  std::vector<DecodedSignature> signatures;
};

// Standard Base64 with padding; false for any other text.
bool Base64Decode(const std::string& text, std::string* bytes);

// Decodes the Base64 text of a package. False with a reason when any step
// fails: bad Base64, wrong tag, text that does not parse, a "SIG" of the
// wrong length, a fold that does not match, a signature count other than the
// number of "JPG" entries.
bool DecodeVerificationPackage(const std::string& base64Package,
                               const face::module::LivenessPackageSettings& settings, DecodedPackage* out,
                               std::string* error);

}  // namespace test
}  // namespace tavri
