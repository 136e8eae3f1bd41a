/*
 * Unpacks a Base64 package into its JSON text, thumbnails and rectangles, checking each layer as
 * it goes. DecodeVerificationPackage removes the layers in a fixed order: Base64, an 8-byte tag, a
 * repeating keystream, the JSON, a character substitution on SIG, a closing fold, then one
 * signature block per JPG entry. The first failed check stops the work with a reason in error, and
 * out keeps what was filled in before it. The settings must be those the package was built with.
 */
#include "testsupport/verification_package_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/config/json_config_helper.h"

namespace tavri {
namespace test {
namespace {

constexpr size_t kSide = 80;
constexpr size_t kSignatureBytes = kSide * kSide + 16;
// 6,416 bytes make 2,139 groups of three, the last one padded, and so 8,556 characters. Each
// signature is padded on its own, so its block can be decoded separately.
constexpr size_t kSignatureChars = (kSignatureBytes + 2) / 3 * 4;  // 8,556
constexpr size_t kFoldChars = 32;
const char kTag[] = "beta    ";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The zig-zag walk as a sort of the cells: by anti-diagonal, then along it
// with the row rising on odd diagonals and falling on even ones.
std::vector<size_t> ZigzagWalk() {
  std::vector<size_t> cells(kSide * kSide);
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = i;
  auto key = [](size_t cell) {
    const long row = long(cell / kSide), col = long(cell % kSide);
    const long d = row + col;
    return std::make_pair(d, d % 2 == 1 ? row : -row);
  };
  // The keys are all distinct, so the unstable sort still gives one fixed order. The walk starts
  // with cells 0, 1, 80, 160, 81, 2.
  std::sort(cells.begin(), cells.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  return cells;  // cells[k]: the raster cell walked k-th
}

bool Fail(std::string* error, const char* reason) {
  *error = reason;
  return false;
}

int32_t ReadInt32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // Little-endian, read from the highest byte down: 02 01 00 00 gives 258. The unsigned char cast
  // keeps bytes above 127 from sign-extending over the others.
  for (int i = 3; i >= 0; --i) v = (v << 8) | (unsigned char)bytes[at + size_t(i)];
  return int32_t(v);
}

}  // namespace

bool Base64Decode(const std::string& text, std::string* bytes) {
  // Empty text passes and decodes to no bytes.
  if (text.size() % 4 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool lastQuad = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + size_t(k)];
      // Padding counts only in the last two places of the last quad; an equals sign elsewhere has
      // no Base64 value and is refused.
      if (c == '=' && lastQuad && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return false;  // data after padding
      v[k] = Base64Value(c);
      if (v[k] < 0) return false;
    }
    // For "TQ==" the values 19 and 16 give a top byte of 19 x 4 + 1 = 77, "M", and the two padding
    // signs drop the other two bytes.
    const uint32_t triple = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 |
                            uint32_t(v[3]);
    bytes->push_back(char((triple >> 16) & 0xFF));
    if (padding < 2) bytes->push_back(char((triple >> 8) & 0xFF));
    if (padding < 1) bytes->push_back(char(triple & 0xFF));
  }
  return true;
}

bool DecodeVerificationPackage(const std::string& base64Package,
                               const face::module::LivenessPackageSettings& settings, DecodedPackage* out,
                               std::string* error) {
  std::string package;
  if (!Base64Decode(base64Package, &package)) return Fail(error, "not Base64");
  if (package.size() < 8 || package.compare(0, 8, kTag) != 0) return Fail(error, "wrong tag");
  out->tag = package.substr(0, 8);

  // The keystream: two seed bytes, then each byte the sum of the two before
  // it and the addend.
  unsigned char key[20];
  key[0] = settings.keySeed[0];
  key[1] = settings.keySeed[1];
  // Sums wrap modulo 256. With seeds 1 and 2 and addend 3 the next bytes are 6 and 11.
  for (int i = 2; i < 20; ++i) key[i] = (unsigned char)(key[i - 1] + key[i - 2] + settings.keyAddend);
  std::string text(package.size() - 8, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // The key index starts at 0 on the first byte after the tag and repeats every 20 bytes.
    text[i] = char((unsigned char)package[8 + i] - key[i % 20]);
  }
  out->jsonText = text;
  JsonConfigHelper parsed;
  if (parsed.LoadFromString(text, false) != 0) return Fail(error, "text does not parse");
  out->json = parsed.GetRoot();
  // The object test comes first because looking up a member by name needs an object.
  if (!out->json.isObject() || !out->json["SIG"].isString() || !out->json["JPG"].isArray()) {
    return Fail(error, "no SIG or JPG");
  }

  // Undo the substitution: c(i) came from c(i+1).
  const std::string& c = settings.substitution;
  std::array<unsigned char, 256> back;
  for (size_t i = 0; i < back.size(); ++i) back[i] = (unsigned char)i;
  // With a substitution of "abc", a turns back into b and b into c, while c and characters outside
  // the string stay as they are.
  for (size_t i = 0; i + 1 < c.size(); ++i) back[(unsigned char)c[i]] = (unsigned char)c[i + 1];
  std::string sig = out->json["SIG"].asString();
  for (char& ch : sig) ch = char(back[(unsigned char)ch]);
  out->signatureText = sig;
  // The first test keeps the unsigned subtraction from wrapping. A SIG of just 32 characters holds
  // no signatures and passes here.
  if (sig.size() < kFoldChars || (sig.size() - kFoldChars) % kSignatureChars != 0) {
    return Fail(error, "SIG has the wrong length");
  }
  const std::string body = sig.substr(0, sig.size() - kFoldChars);
  std::string fold;
  if (!Base64Decode(sig.substr(body.size()), &fold) || fold.size() != 24) {
    return Fail(error, "fold is not 24 bytes of Base64");
  }
  for (size_t i = 0; i < 24; ++i) {
    unsigned char expected = settings.foldPattern[i];
    // Only whole blocks of 24 are folded: a single signature gives 356 blocks, and its last 12
    // characters take no part.
    for (size_t b = 0; b + 24 <= body.size(); b += 24) expected ^= (unsigned char)body[b + i];
    if ((unsigned char)fold[i] != expected) return Fail(error, "fold does not match");
  }

  const size_t count = body.size() / kSignatureChars;
  if (count != out->json["JPG"].size()) return Fail(error, "signature count differs");
  const std::vector<size_t> walk = ZigzagWalk();
  out->signatures.clear();
  for (size_t s = 0; s < count; ++s) {
    std::string bytes;
    if (!Base64Decode(body.substr(s * kSignatureChars, kSignatureChars), &bytes) ||
        bytes.size() != kSignatureBytes) {
      return Fail(error, "signature is not 6416 bytes of Base64");
    }
    DecodedSignature d;
    d.thumbnail.resize(kSide * kSide);
    for (size_t k = 0; k < walk.size(); ++k) {
      // Pixels are stored in walk order with the top bit flipped, so stored 0xFF becomes 127 at
      // raster cell walk[k].
      d.thumbnail[walk[k]] = (unsigned char)((unsigned char)bytes[k] ^ 0x80);
    }
    const size_t at = kSide * kSide;
    // Four 32-bit integers follow the 6,400 pixels; the last two are converted to unsigned.
    d.rect = Rect(ReadInt32(bytes, at), ReadInt32(bytes, at + 4), unsigned(ReadInt32(bytes, at + 8)),
                  unsigned(ReadInt32(bytes, at + 12)));
    out->signatures.push_back(std::move(d));
  }
  return true;
}

}  // namespace test
}  // namespace tavri
