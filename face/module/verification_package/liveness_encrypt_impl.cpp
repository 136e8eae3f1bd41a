/*
 * Turns a session's pictures into the bytes of a verification package. Each picture's signature is
 * Base64-encoded and joined, a fold of that text is appended, and the whole is substituted
 * character by character; the result goes into a JSON root, whose compact text is scrambled behind
 * a clear tag. Both entry points check arguments and settings first, because the step functions
 * rely on them without checking. The caller's string is assigned only in the last step, so an
 * earlier failure leaves it as it was.
 */
#include "face/module/verification_package/liveness_encrypt_impl.h"

#include <array>

#include <json/value.h>

#include "common/config/json_config_helper.h"
#include "common/utility/log_message.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"
#include "common/utility/string_utility.h"
#include "face/module/verification_package/verification_image_signature_4_service.h"

namespace tavri {
namespace face {
namespace module {
namespace {

constexpr size_t kKeyLength = 20;
// Must equal the size of foldPattern, since the fold indexes the pattern up to it. 24 bytes encode
// to exactly 32 Base64 characters, without padding.
constexpr size_t kFoldBytes = 24;

bool IsBase64Character(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

int CheckLivenessPackageSettings(const LivenessPackageSettings& settings) {
  const std::string& c = settings.substitution;
  if (c.size() != 12) return status::kInvalidValue;
  std::array<bool, 256> seen{};
  for (char ch : c) {
    // char may be signed, so the cast keeps a byte such as 0x81 from becoming a negative index
    // into seen.
    const unsigned char u = (unsigned char)ch;
    if (u < 0x20 || u > 0x7e || seen[u]) return status::kInvalidValue;
    seen[u] = true;
  }
  // c[0] is the one character that nothing is mapped away from. If it could occur in Base64 text,
  // it and c[1] would both come out as c[0] and could not be told apart.
  const unsigned char first = (unsigned char)c[0];
  if (IsBase64Character(first) || first == '=') return status::kInvalidValue;
  return status::kOk;
}

std::string FoldSignatureText(const std::string& text, const LivenessPackageSettings& settings) {
  std::string folded(settings.foldPattern.begin(), settings.foldPattern.end());
  // Integer division drops the tail. One picture gives 8556 characters, which is 356 blocks with
  // 12 characters left out of the fold; two give 17112, exactly 713 blocks.
  const size_t blocks = text.size() / kFoldBytes;
  for (size_t b = 0; b < blocks; ++b) {
    for (size_t i = 0; i < kFoldBytes; ++i) {
      folded[i] = char((unsigned char)folded[i] ^ (unsigned char)text[b * kFoldBytes + i]);
    }
  }
  return Base64Encode(folded);
}

std::string SubstituteCharacters(const std::string& text, const LivenessPackageSettings& settings) {
  std::array<unsigned char, 256> table;
  // Characters outside the substitution map to themselves.
  for (size_t i = 0; i < table.size(); ++i) table[i] = (unsigned char)i;
  const std::string& c = settings.substitution;
  // Each target is taken from the original text, so replacements do not chain: with
  // "~Kq7/Wd+2Zm9", "qK" becomes "K~", not "~~".
  for (size_t i = 0; i + 1 < c.size(); ++i) table[(unsigned char)c[i + 1]] = (unsigned char)c[i];
  std::string out(text);
  for (char& ch : out) ch = char(table[(unsigned char)ch]);
  return out;
}

std::string MakeKeyStream(size_t length, const LivenessPackageSettings& settings) {
  std::string key(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    unsigned value;
    if (i < 2) {
      value = settings.keySeed[i];
    } else {
      // With the default settings key[2] is 0x5b + 0xc4 + 0x3d = 0x15c, kept as 0x5c.
      value = (unsigned char)key[i - 1] + (unsigned char)key[i - 2] + settings.keyAddend;
    }
    key[i] = char(value & 0xFF);
  }
  return key;
}

void ScrambleBytes(const std::string& text, const LivenessPackageSettings& settings,
                   std::string* out) {
  // Only 20 key bytes are made and then reused, so byte 20 of the text is shifted by key[0] again.
  const std::string key = MakeKeyStream(kKeyLength, settings);
  out->resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    (*out)[i] = char(((unsigned char)text[i] + (unsigned char)key[i % kKeyLength]) & 0xFF);
  }
}

LivenessEncrypt_Impl::LivenessEncrypt_Impl(const LivenessPackageSettings& settings)
    : mTags{"        ", "beta    "}, mSettings(settings) {}

// Runs on each package call, since the constructor has no status to return.
int LivenessEncrypt_Impl::CheckSettings() const {
  const int rtn = CheckLivenessPackageSettings(mSettings);
  if (rtn != 0) TAVRI_LOG(kLogError) << "package settings are not usable";
  return rtn;
}

int LivenessEncrypt_Impl::BuildSignatureText(const std::vector<PictureData>& pictures,
                                             std::string* sig) const {
  // One signer serves all pictures, so its zig-zag table is built once per package.
  VerificationImageSignature signer;
  std::string text;
  for (const PictureData& p : pictures) {
    std::string bytes;
    const Rect rect(p.x, p.y, ClampToUnsigned(p.width), ClampToUnsigned(p.height));
    const int rtn = signer.ComputeImageSignature(p.image, rect, &bytes);
    if (rtn != 0) return rtn;
    // Signatures are encoded one by one, so each takes the same 8556 characters and can be cut out
    // by position. 6416 bytes leave a remainder of 2 modulo 3, hence a '=' inside the joined text
    // as well.
    text += Base64Encode(bytes);
  }
  // The fold is taken before the substitution and is then substituted with the rest, so a reader
  // must undo the substitution before comparing it.
  text += FoldSignatureText(text, mSettings);
  *sig = SubstituteCharacters(text, mSettings);
  return status::kOk;
}

int LivenessEncrypt_Impl::BuildRoot(int version, const std::string& sessionId,
                                    const std::vector<PictureData>& pictures,
                                    Json::Value* root) const {
  std::string sig;
  // Signing comes first, so a picture that cannot be signed leaves root untouched.
  const int rtn = BuildSignatureText(pictures, &sig);
  if (rtn != 0) return rtn;
  *root = Json::Value(Json::objectValue);
  (*root)["VER"] = version;
  (*root)["SSID"] = sessionId;
  (*root)["SIG"] = sig;
  Json::Value& jpg = (*root)["JPG"] = Json::Value(Json::arrayValue);
  for (const PictureData& p : pictures) jpg.append(p.jpeg);
  return status::kOk;
}

int LivenessEncrypt_Impl::Finish(const Json::Value& root, std::string* out) const {
  JsonConfigHelper helper;
  helper.SetRoot(root);
  std::string text;
  const int rtn = helper.ToCompactString(&text);
  if (rtn != 0) return rtn;
  std::string scrambled;
  // Only the JSON text is scrambled; the tag in front stays readable.
  ScrambleBytes(text, mSettings, &scrambled);
  *out = GetTag() + scrambled;
  return status::kOk;
}

int LivenessEncrypt_Impl::EncryptWithInfo(const std::string& sessionId,
                                          const std::vector<PictureData>& pictures,
                                          const std::vector<PictureInfo>& infos,
                                          const std::string& info, int version, std::string* out) {
  if (out == nullptr) return status::kInvalidInput;
  if (version != 5) {
    TAVRI_LOG(kLogError) << "version is error";
    return status::kInvalidValue;
  }
  if (pictures.empty()) {
    TAVRI_LOG(kLogError) << "vectorPictureData is empty";
    return status::kInvalidValue;
  }
  // Pictures and infos are paired by index, so the counts must agree.
  if (pictures.size() != infos.size()) {
    TAVRI_LOG(kLogError) << "vectorPictureInfo is empty";
    return status::kInvalidValue;
  }
  if (CheckSettings() != 0) return status::kInvalidValue;
  return CatchJsonErrors([&] {
    Json::Value root;
    const int rtn = BuildRoot(5, sessionId, pictures, &root);
    if (rtn != 0) return rtn;
    root["INFO"] = info;
    // These references stay valid while further members are added, because jsoncpp keeps object
    // members in a std::map.
    Json::Value& flags = root["FLAG"] = Json::Value(Json::arrayValue);
    Json::Value& types = root["ACTION_TYPE"] = Json::Value(Json::arrayValue);
    Json::Value& rects = root["FACE_RECT"] = Json::Value(Json::arrayValue);
    // Entry n of each array describes entry n of "JPG".
    for (const PictureInfo& i : infos) {
      flags.append(i.flag);
      types.append(i.actionType);
      Json::Value rect(Json::objectValue);
      rect["height"] = i.height;
      rect["width"] = i.width;
      rect["x"] = i.x;
      rect["y"] = i.y;
      rects.append(rect);
    }
    return Finish(root, out);
  });
}

int LivenessEncrypt_Impl::Encrypt(const std::string& sessionId,
                                  const std::vector<PictureData>& pictures, std::string* out) {
  if (out == nullptr) return status::kInvalidInput;
  // Refused without a log entry, unlike in EncryptWithInfo.
  if (pictures.empty()) return status::kInvalidValue;
  if (CheckSettings() != 0) return status::kInvalidValue;
  return CatchJsonErrors([&] {
    Json::Value root;
    const int rtn = BuildRoot(2, sessionId, pictures, &root);
    if (rtn != 0) return rtn;
    return Finish(root, out);
  });
}

}  // namespace module
}  // namespace face
}  // namespace tavri
