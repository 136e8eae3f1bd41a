// The verification package: the session's pictures, what each one shows and
// a signature of each, as a compact JSON text whose bytes are scrambled with
// a fixed keystream behind an 8-character tag. The caller Base64-encodes it.
//
// Obfuscation, not encryption: the constants (LivenessPackageSettings) ship
// inside the library, so whoever holds the library can read and forge a
// package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/image/image_base_cimg.h"
#include "face/module/verification_package/liveness_package_settings.h"

namespace tavri {
namespace face {
namespace module {

// One picture: its pixels, the face rectangle in it (all 0: none) and its
// JPEG text as the application gave it.
struct PictureData {
  ImageBaseCImg<unsigned char> image;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::string jpeg;
};

// What a picture shows: flag 1 in-action frame, 2 recapture-check frame; the
// action type; the face rectangle reported to the server.
struct PictureInfo {
  int32_t flag = 0;
  int32_t actionType = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class ILivenessEncrypt {
 public:
  virtual ~ILivenessEncrypt() = default;
  virtual int Encrypt(const std::string& sessionId, const std::vector<PictureData>& pictures,
                      std::string* out) = 0;
};

class LivenessEncrypt_Impl : public ILivenessEncrypt {
 public:
  explicit LivenessEncrypt_Impl(const LivenessPackageSettings& settings = LivenessPackageSettings());

  // The version-5 package ("ACTION_TYPE", "FACE_RECT", "FLAG", "INFO", "JPG",
  // "SIG", "SSID", "VER"). -10031 for another version, no pictures, picture
  // and info counts that differ or unusable settings; out is then unchanged.
  int EncryptWithInfo(const std::string& sessionId, const std::vector<PictureData>& pictures,
                      const std::vector<PictureInfo>& infos, const std::string& info,
                      int version, std::string* out);
  // The version-2 package ("JPG", "SIG", "SSID", "VER").
  int Encrypt(const std::string& sessionId, const std::vector<PictureData>& pictures,
              std::string* out) override;

  // The tag every package begins with.
  const std::string& GetTag() const { return mTags.back(); }

 private:
  int CheckSettings() const;
  int BuildSignatureText(const std::vector<PictureData>& pictures, std::string* sig) const;
  // "VER", "SSID", "SIG" and "JPG", the members of every version.
  int BuildRoot(int version, const std::string& sessionId, const std::vector<PictureData>& pictures,
                Json::Value* root) const;
  int Finish(const Json::Value& root, std::string* out) const;

  std::vector<std::string> mTags;
  LivenessPackageSettings mSettings;
};

// The steps of the package, for the settings given.
// The 24-byte fold pattern XORed with every whole 24-byte block of text, as
// Base64 (32 characters); a trailing partial block is ignored.
std::string FoldSignatureText(const std::string& text, const LivenessPackageSettings& settings);
// Every c(i+1) becomes c(i), i = 0 .. 10, in one pass.
std::string SubstituteCharacters(const std::string& text, const LivenessPackageSettings& settings);
// key[0], key[1] from the seed, then key[i] = key[i-1] + key[i-2] + addend.
std::string MakeKeyStream(size_t length, const LivenessPackageSettings& settings);
// out[i] = text[i] + key[i mod 20] (mod 256).
void ScrambleBytes(const std::string& text, const LivenessPackageSettings& settings,
                   std::string* out);

}  // namespace module
}  // namespace face
}  // namespace tavri
