#include "face/module/verification_package/liveness_encrypt_impl.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utility/string_utility.h"
#include "testsupport/verification_package_decoder.h"
#include "testsupport/log_capture.h"

namespace tavri {
namespace face {
namespace module {
namespace {

// A grey picture in four quadrants of the given values (top-left, top-right,
// bottom-left, bottom-right), so that orientation errors show.
ImageBaseCImg<unsigned char> Quadrants(unsigned size, const unsigned char (&v)[4]) {
  ImageBaseCImg<unsigned char> image(size, size, 1);
  // The index is 2 for the lower half plus 1 for the right half, so at size 64 pixel (40, 10) gets
  // v[1] and (10, 40) gets v[2].
  for (unsigned y = 0; y < size; ++y)
    for (unsigned x = 0; x < size; ++x)
      image.SetPixel(x, y, 0, v[(y >= size / 2 ? 2 : 0) + (x >= size / 2 ? 1 : 0)]);
  return image;
}

PictureData Picture(const unsigned char (&v)[4], Rect face, const std::string& jpeg) {
  PictureData p;
  p.image = Quadrants(64, v);
  p.x = face.x;
  p.y = face.y;
  p.width = int32_t(face.width);
  p.height = int32_t(face.height);
  p.jpeg = jpeg;
  return p;
}

// The vectors run in parallel: entry i of each belongs to picture i.
struct Fixture {
  std::vector<PictureData> pictures;
  std::vector<PictureInfo> infos;
  // The quadrant values and cropped rectangle expected per picture.
  std::vector<std::array<unsigned char, 4>> values;
  // What the signature should store, which differs from the picture's face rectangle when the
  // signer falls back to the whole image.
  std::vector<Rect> cropped;
};

Fixture TwoPictures() {
  Fixture f;
  const unsigned char a[4] = {0, 80, 160, 240};
  const unsigned char b[4] = {250, 10, 130, 60};
  // The zero rectangle makes the signer use the whole picture, hence the 64 x 64 entry in cropped.
  f.pictures.push_back(Picture(a, Rect(0, 0, 0, 0), "/9j/first"));
  // Columns -32 to -1 lie outside, so exactly half of the rectangle is inside. That is just enough
  // for it to be kept as it is.
  f.pictures.push_back(Picture(b, Rect(-32, 0, 64, 64), "/9j/second"));
  // The reported rectangles differ from the face rectangles above, so mixing up the two would
  // show. The -5 below checks that a negative coordinate survives.
  f.infos.push_back({1, 3, 1, 2, 30, 40});
  f.infos.push_back({2, 53, -5, 6, 70, 80});
  f.values = {{0, 80, 160, 240}, {250, 10, 130, 60}};
  f.cropped = {Rect(0, 0, 64, 64), Rect(-32, 0, 64, 64)};
  return f;
}

// Decodes package as the server does and checks every field against what
// went in.
void ExpectRoundTrip(const std::string& package, const LivenessPackageSettings& settings,
                     int version, const std::string& sessionId, const Fixture& f,
                     const std::string& info) {
  test::DecodedPackage decoded;
  std::string error;
  // The package itself is raw bytes, and the decoder expects the Base64 form that a caller would
  // send. ASSERT stops here because the checks below read decoded.
  ASSERT_TRUE(test::DecodeVerificationPackage(Base64Encode(package), settings, &decoded, &error))
      << error;
  EXPECT_EQ(decoded.tag, "beta    ");
  // Scrambling keeps the length, so only the 8-character tag is added to the JSON text.
  EXPECT_EQ(package.size(), decoded.jsonText.size() + 8);
  const Json::Value& j = decoded.json;
  EXPECT_EQ(j["VER"].asInt(), version);
  EXPECT_EQ(j["SSID"].asString(), sessionId);
  // The size must match before the loop indexes f.pictures with the decoded count.
  ASSERT_EQ(j["JPG"].size(), f.pictures.size());
  for (Json::ArrayIndex i = 0; i < j["JPG"].size(); ++i) {
    EXPECT_EQ(j["JPG"][i].asString(), f.pictures[i].jpeg);
  }
  // Listed in ascending order because getMemberNames returns the names sorted and the vectors are
  // compared element by element.
  std::vector<std::string> keys = {"JPG", "SIG", "SSID", "VER"};
  if (version == 5) {
    keys = {"ACTION_TYPE", "FACE_RECT", "FLAG", "INFO", "JPG", "SIG", "SSID", "VER"};
    EXPECT_EQ(j["INFO"].asString(), info);
    ASSERT_EQ(j["FLAG"].size(), f.infos.size());
    for (Json::ArrayIndex i = 0; i < f.infos.size(); ++i) {
      EXPECT_EQ(j["FLAG"][i].asInt(), f.infos[i].flag);
      EXPECT_EQ(j["ACTION_TYPE"][i].asInt(), f.infos[i].actionType);
      const Json::Value& r = j["FACE_RECT"][i];
      EXPECT_EQ(r["x"].asInt(), f.infos[i].x);
      EXPECT_EQ(r["y"].asInt(), f.infos[i].y);
      EXPECT_EQ(r["width"].asInt(), f.infos[i].width);
      EXPECT_EQ(r["height"].asInt(), f.infos[i].height);
    }
  }
  EXPECT_EQ(j.getMemberNames(), keys);
  // The members stand in the text in ascending order of their names.
  size_t previous = 0;
  for (const std::string& k : keys) {
    const size_t at = decoded.jsonText.find("\"" + k + "\"");
    ASSERT_NE(at, std::string::npos) << k;
    EXPECT_GE(at, previous) << k;
    previous = at;
  }
  // A signature of 6416 bytes encodes to 2139 groups of 4 characters, 8556 in all; the fold adds
  // 32 once per package. Two pictures give 17144.
  EXPECT_EQ(decoded.signatureText.size(), 8556 * f.pictures.size() + 32);
  ASSERT_EQ(decoded.signatures.size(), f.pictures.size());
  for (size_t i = 0; i < f.pictures.size(); ++i) {
    SCOPED_TRACE(i);
    const test::DecodedSignature& s = decoded.signatures[i];
    EXPECT_EQ(s.rect, f.cropped[i]);
    // Sample each quadrant away from the edges the resize blends. A crop
    // that reaches outside the picture shows 0 there.
    const Rect& c = f.cropped[i];
    for (int q = 0; q < 4; ++q) {
      // Bit 0 of q picks left or right and bit 1 top or bottom, so q counts the quadrants in the
      // order of values.
      const int col = (q & 1) ? 70 : 10, row = (q & 2) ? 70 : 10;
      // Maps a thumbnail cell back to a picture pixel, in signed 64-bit numbers so that the result
      // can be negative. For the second picture, column 10 gives -32 + 10 * 64 / 80 = -24, which
      // is outside, and column 70 gives -32 + 56 = 24, which is in the left half.
      const int64_t px = c.x + int64_t(col) * c.width / 80, py = c.y + int64_t(row) * c.height / 80;
      const bool outside = px < 0 || py < 0 || px >= 64 || py >= 64;
      // The quadrant is that of the picture, not of the thumbnail: for the second picture q = 1
      // lands at column 24 and expects 250, the top-left value.
      const int quadrant = (py >= 32 ? 2 : 0) + (px >= 32 ? 1 : 0);
      const int expected = outside ? 0 : f.values[i][size_t(quadrant)];
      // The decoder hands the thumbnail back in row order with the offset of 128 undone, so plain
      // grey values are compared.
      EXPECT_EQ(int(s.thumbnail[size_t(row) * 80 + size_t(col)]), expected) << "quadrant " << q;
    }
  }
}

TEST(LivenessEncryptImplTest, Version5PackageRoundTrips) {
  const Fixture f = TwoPictures();
  LivenessEncrypt_Impl encrypt;
  std::string package;
  // The info string holds quotes, so it must be escaped in the JSON text and come back unchanged
  // as a string.
  ASSERT_EQ(encrypt.EncryptWithInfo("session-7", f.pictures, f.infos, "{\"app\": 1}", 5, &package), 0);
  EXPECT_EQ(package.compare(0, 8, "beta    "), 0);
  EXPECT_EQ(encrypt.GetTag(), "beta    ");
  ExpectRoundTrip(package, LivenessPackageSettings(), 5, "session-7", f, "{\"app\": 1}");

  // The same input gives the same package.
  std::string again;
  // Uses the same object a second time, so state left over from the first call would show as a
  // difference.
  ASSERT_EQ(encrypt.EncryptWithInfo("session-7", f.pictures, f.infos, "{\"app\": 1}", 5, &again), 0);
  EXPECT_EQ(again, package);
}

TEST(LivenessEncryptImplTest, OnePictureSignatureLength) {
  // One picture leaves 12 characters of signature text outside the fold's whole blocks, a case the
  // two-picture tests do not reach. values and cropped keep their second entry, which goes unread
  // because the checks loop over pictures.
  Fixture f = TwoPictures();
  f.pictures.resize(1);
  f.infos.resize(1);
  LivenessEncrypt_Impl encrypt;
  std::string package;
  ASSERT_EQ(encrypt.EncryptWithInfo("s", f.pictures, f.infos, "", 5, &package), 0);
  ExpectRoundTrip(package, LivenessPackageSettings(), 5, "s", f, "");
  test::DecodedPackage decoded;
  std::string error;
  ASSERT_TRUE(test::DecodeVerificationPackage(Base64Encode(package), LivenessPackageSettings(),
                                              &decoded, &error));
  // 8556 characters of signature plus 32 of fold.
  EXPECT_EQ(decoded.json["SIG"].asString().size(), 8588u);
}

TEST(LivenessEncryptImplTest, Version2PackageRoundTrips) {
  const Fixture f = TwoPictures();
  LivenessEncrypt_Impl encrypt;
  std::string package;
  ASSERT_EQ(encrypt.Encrypt("v2", f.pictures, &package), 0);
  // The info argument is not looked at for version 2.
  ExpectRoundTrip(package, LivenessPackageSettings(), 2, "v2", f, "");

  // The capture starts only after the successful call, because signing the first picture logs a
  // warning about its zero rectangle.
  test::LogCapture log;
  std::string out = "untouched";
  EXPECT_EQ(encrypt.Encrypt("v2", {}, &out), -10031);
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(log.Entries().empty());
}

TEST(LivenessEncryptImplTest, RefusalsLeaveTheOutputUnchanged) {
  const Fixture f = TwoPictures();
  std::vector<PictureData> withEmpty = f.pictures;
  // The second picture is the empty one, so the failure comes after the first has been signed and
  // shows that partial work does not reach the output.
  withEmpty[1].image = ImageBaseCImg<unsigned char>();
  struct Case {
    const char* name;
    std::vector<PictureData> pictures;
    std::vector<PictureInfo> infos;
    int version;
    int code;
    const char* message;
  };
  // Each case breaks one condition and keeps the others valid, so the message shows which check
  // refused it. "no pictures" also passes no infos, so the counts agree.
  const Case cases[] = {
      {"version 4", f.pictures, f.infos, 4, -10031, "version is error"},
      {"no pictures", {}, {}, 5, -10031, "vectorPictureData is empty"},
      {"two pictures, one info", f.pictures, {f.infos[0]}, 5, -10031, "vectorPictureInfo is empty"},
      {"an empty picture", withEmpty, f.infos, 5, -10000, "empty image!!"},
  };
  LivenessEncrypt_Impl encrypt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps an earlier message from satisfying a later check.
    test::LogCapture log;
    std::string out = "untouched";
    EXPECT_EQ(encrypt.EncryptWithInfo("s", c.pictures, c.infos, "", c.version, &out), c.code);
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(log.Contains(c.message));
  }
}

TEST(LivenessEncryptImplTest, OtherSettingsGiveOtherPackagesThatTheirServerReads) {
  const Fixture f = TwoPictures();
  LivenessPackageSettings other;
  // Here '=' and '9' are among the replaced characters: padding becomes 'c' and '9' becomes '='.
  // Decoding must therefore undo the substitution before it treats '=' as padding.
  other.substitution = "!ab/+c=9Zz01";
  // With an addend of 0 the keystream is a plain Fibonacci sequence: 1, 2, 3, 5, 8.
  other.keySeed = {1, 2};
  other.keyAddend = 0;
  other.foldPattern.fill(0x55);
  std::string standard, custom;
  LivenessEncrypt_Impl a, b(other);
  ASSERT_EQ(a.EncryptWithInfo("s", f.pictures, f.infos, "i", 5, &standard), 0);
  ASSERT_EQ(b.EncryptWithInfo("s", f.pictures, f.infos, "i", 5, &custom), 0);
  EXPECT_NE(standard, custom);
  ExpectRoundTrip(standard, LivenessPackageSettings(), 5, "s", f, "i");
  ExpectRoundTrip(custom, other, 5, "s", f, "i");
  // Read with the wrong settings the package does not come apart.
  test::DecodedPackage decoded;
  std::string error;
  EXPECT_FALSE(
      test::DecodeVerificationPackage(Base64Encode(custom), LivenessPackageSettings(), &decoded, &error));
}

TEST(LivenessEncryptImplTest, UnusableSettingsAreRefused) {
  const Fixture f = TwoPictures();
  const char* substitutions[] = {
      "AKq7/Wd+2Zm9",    // c0 a letter
      "+Kq7/Wd+2Zm9x",   // c0 '+' (and 13 characters)
      "/Kq7-Wd+2Zm9",    // c0 '/'
      "5Kq7/Wd+2Zm9",    // c0 a digit
      "=Kq7/Wd+2Zm9",    // c0 the padding character
      "~~q7/Wd+2Zm9",    // equal neighbours
      "~Kq7/Wd+2Zmq",    // a repeat further on
      "~Kq7/Wd+2Zm",     // eleven characters
      "~Kq7/Wd+2Z\x81" "9",  // not ASCII
      "~Kq7/Wd\n2Zm9",   // not printable
  };
  for (const char* s : substitutions) {
    SCOPED_TRACE(s);
    LivenessPackageSettings settings;
    settings.substitution = s;
    // Checked directly first, then through both package calls, which must refuse before they
    // write.
    EXPECT_EQ(CheckLivenessPackageSettings(settings), -10031);
    LivenessEncrypt_Impl encrypt(settings);
    std::string out = "untouched";
    EXPECT_EQ(encrypt.EncryptWithInfo("s", f.pictures, f.infos, "", 5, &out), -10031);
    EXPECT_EQ(encrypt.Encrypt("s", f.pictures, &out), -10031);
    EXPECT_EQ(out, "untouched");
  }
  // The default settings must pass, or a check that refuses everything would satisfy the loop
  // above.
  EXPECT_EQ(CheckLivenessPackageSettings(LivenessPackageSettings()), 0);
}

TEST(PackageStepsTest, FoldUsesWholeBlocksOnly) {
  const LivenessPackageSettings s;
  // A block equal to the pattern folds to zero bytes.
  const std::string pattern(s.foldPattern.begin(), s.foldPattern.end());
  // 24 zero bytes encode to 32 times 'A'.
  EXPECT_EQ(FoldSignatureText(pattern, s), std::string(32, 'A'));
  // Without a whole block the fold is the pattern itself.
  EXPECT_EQ(FoldSignatureText("", s), Base64Encode(pattern));
  // 24 + 23 characters, one short of a second block, so the tail must have no effect. The extra
  // "x" below completes that block and changes the fold.
  const std::string text47 = pattern + std::string(23, 'x');
  EXPECT_EQ(FoldSignatureText(text47, s), std::string(32, 'A'));
  EXPECT_NE(FoldSignatureText(text47 + "x", s), std::string(32, 'A'));
  EXPECT_EQ(FoldSignatureText(text47, s).size(), 32u);
}

// The literal form of the substitution: eleven replace-all steps, each
// searching again from the start after every replacement.
std::string LiteralSubstitution(std::string text, const std::string& c) {
  // The order of the steps matters: 'K' is turned into '~' before 'q' is turned into 'K', so a new
  // 'K' is not replaced again. The inner loop ends because the characters are distinct, so each
  // replacement removes one match.
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    for (size_t at = text.find(c[i + 1]); at != std::string::npos; at = text.find(c[i + 1])) {
      text.replace(at, 1, 1, c[i]);
    }
  }
  return text;
}

TEST(PackageStepsTest, OnePassSubstitutionEqualsTheElevenSteps) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The fixed seed makes each run test the same texts.
  std::mt19937 engine(11);
  LivenessPackageSettings other;
  other.substitution = "!ab/+c=9Zz01";
  for (const LivenessPackageSettings& s : {LivenessPackageSettings(), other}) {
    for (int round = 0; round < 50; ++round) {
      std::string text(size_t(engine() % 3000), 'A');
      for (char& ch : text) ch = kAlphabet[engine() % 64];
      // Adds 0 to 2 padding characters, since '=' is itself replaced under the second settings.
      text += std::string(engine() % 3, '=');
      const std::string substituted = SubstituteCharacters(text, s);
      EXPECT_EQ(substituted, LiteralSubstitution(text, s.substitution));
      EXPECT_EQ(substituted.size(), text.size());
    }
  }
}

TEST(PackageStepsTest, KeystreamAndScrambling) {
  const LivenessPackageSettings s;
  const std::string key = MakeKeyStream(20, s);
  ASSERT_EQ(key.size(), 20u);
  // 0x5b, 0xc4, then each the sum of the two before and 0x3d, mod 256.
  const unsigned char start[5] = {0x5b, 0xc4, 0x5c, 0x5d, 0xf6};
  for (int i = 0; i < 5; ++i) EXPECT_EQ((unsigned char)key[size_t(i)], start[i]) << i;
  std::string out;
  // 21 bytes, one more than the key, so the last one meets key[0] again: 0x01 + 0x5b = 0x5c.
  ScrambleBytes(std::string(21, '\x01'), s, &out);
  ASSERT_EQ(out.size(), 21u);
  EXPECT_EQ((unsigned char)out[0], 0x5c);
  EXPECT_EQ((unsigned char)out[20], 0x5c);  // the key repeats every 20 bytes
  EXPECT_EQ((unsigned char)out[1], 0xc5);
}

}  // namespace
}  // namespace module
}  // namespace face
}  // namespace tavri
