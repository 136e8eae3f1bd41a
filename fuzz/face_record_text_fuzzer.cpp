// FaceResult::ToText against the text of the tree that ToJson builds, in both
// layouts, and every text strict JSON. Input: the record's fields as fixed-width values and short byte
// strings (fuzz/input_reader.h), then the free object as a JSON text (comments
// kept).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include <json/reader.h>

#include "common/config/json_config_helper.h"
#include "common/config/json_text_writer.h"
#include "face/common/face_result.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/input_reader.h"
#include "testsupport/strict_json.h"

namespace {

using tavri::fuzz::InputReader;
using namespace tavri::face;

// The first byte gives a length of 0 to 31 (a byte of 33 asks for one character), so no text field
// can swallow the input meant for later fields; the content may be zero bytes or invalid UTF-8.
std::string Bytes(InputReader* in) {
  std::string text(in->U8() % 32, '\0');
  for (char& c : text) c = char(in->U8());
  return text;
}

// The low half comes first. Going through uint32_t stops a negative low half from spreading its
// sign into the high half: reads of -1 and then 0 give 4294967295, not -1.
int64_t I64(InputReader* in) {
  const uint32_t low = uint32_t(in->I32());
  return int64_t(uint64_t(uint32_t(in->I32())) << 32 | low);
}

tavri::Rect ReadRect(InputReader* in) {
  tavri::Rect rect;
  rect.x = in->I32();
  rect.y = in->I32();
  rect.width = uint32_t(in->I32());
  rect.height = uint32_t(in->I32());
  return rect;
}

// Names from the landmark table, the set's own member names, or any bytes.
std::string LandmarkName(InputReader* in) {
  const uint8_t choice = in->U8();
  if (choice <= tavri::face::kFacialLandmarkCount) return GetFacialLandmarkName(choice);
  if (choice == 152) return "faceType";
  if (choice == 153) return "face_rect";
  return Bytes(in);
}

FacialLandmarks ReadLandmarks(InputReader* in) {
  FacialLandmarks set;
  const int count = in->U8() % 8;
  for (int i = 0; i < count; ++i) {
    const std::string name = LandmarkName(in);
    const double x = in->F64();
    set.SetPoint(name, tavri::Point2Df{x, in->F64()});
    if (in->U8() % 2) set.mPointTypes[name] = in->I32();
  }
  // This type may go under a name that has no point, so the two collections need not match. C++17
  // evaluates the right side of an assignment first, so the type value precedes the name in the
  // input.
  if (in->U8() % 2) set.mPointTypes[LandmarkName(in)] = in->I32();
  set.mFaceType = Bytes(in);
  set.mFaceRect = ReadRect(in);
  return set;
}

FaceResult ReadRecord(InputReader* in) {
  FaceResult r;
  // Bits 0x01 to 0x40 each enable one part; 0x80 fixes the version at 104 and then reads no
  // version from the input. For example, 0x84 means version 104 with only the alignment part.
  const uint8_t parts = in->U8();
  r.mVersion = parts & 0x80 ? 104 : in->I32();
  r.mFaceImageType = in->I32();
  // The assignment stores the flag and also decides whether the part's fields are read. A disabled
  // part consumes no input and keeps its constructed values, so every later field shifts forward.
  if ((r.mFaceDet.mEnabled = parts & 0x01)) {
    r.mFaceDet.mDetRect = ReadRect(in);
    r.mFaceDet.mDetScore = in->F64();
    r.mFaceDet.mDetType = in->I32();
    r.mFaceDet.mDetInplaneRot = in->I32();
    r.mFaceDet.mDetRotationIdx = in->I32();
  }
  if ((r.mFacePose.mEnabled = parts & 0x02)) {
    r.mFacePose.mAngleX = in->F64();
    r.mFacePose.mAngleY = in->F64();
    r.mFacePose.mAngleZ = in->F64();
    r.mFacePose.mPoseScore = in->F64();
  }
  if ((r.mFaceAlign.mEnabled = parts & 0x04)) {
    r.mFaceAlign.mLandmarks = ReadLandmarks(in);
    r.mFaceAlign.mAlignConfidence = in->F64();
  }
  if ((r.mFaceNorm.mEnabled = parts & 0x08)) {
    r.mFaceNorm.mDefaultType = in->I32();
    const uint8_t types = in->U8();
    // One bit per normalization type: a value of 5 fills types 0 and 2 and creates no entry for
    // type 1. Higher bits are ignored.
    for (int t = 0; t < 3; ++t) {
      if (types & (1 << t)) {
        r.mFaceNorm.mNormalizedFaces[NormalizationType(t)].first = ReadLandmarks(in);
      }
    }
  }
  if ((r.mFaceFeature.isEnabled = parts & 0x10)) {
    r.mFaceFeature.version = in->I32();
    r.mFaceFeature.gender = in->I32();
    r.mFaceFeature.glass = in->I32();
  }
  if ((r.mFaceRetrieval.isEnabled = parts & 0x20)) {
    r.mFaceRetrieval.elements.resize(in->U8() % 4);
    for (RetrievalElement& e : r.mFaceRetrieval.elements) {
      e.facePrimaryKey = I64(in);
      e.faceMeta.personId = Bytes(in);
      e.score = in->F64();
    }
  }
  if ((r.mFaceAttr.mEnabled = parts & 0x40)) {
    FacialAttr& a = r.mFaceAttr;
    a.mAttrAge = in->I32();
    a.mAttrAgeScore = in->F64();
    a.mAttrGender = in->I32();
    a.mAttrGenderScore = in->F64();
    a.mAttrGlass = in->I32();
    a.mColorScheme = in->I32();
    a.mAttrUyghur = in->I32();
    a.mAttrSunglass = in->I32();
    a.mAttrFronthair = in->I32();
    a.mAttrList.resize(in->U8() % 4);
    for (std::string& attr : a.mAttrList) attr = Bytes(in);
  }
  // From here on the fields are read whatever parts are enabled.
  r.mFrameTime.second = I64(in);
  r.mFrameTime.frame = in->I32();
  r.mPersonId = Bytes(in);
  r.mImgNorPath = Bytes(in);
  r.mImgSrcPath = Bytes(in);
  const std::vector<unsigned char> rest = in->Rest();
  std::istringstream text(std::string(rest.begin(), rest.end()));
  std::string errors;
  // A failed parse can leave a partly built value behind, so it is replaced by null and the record
  // is still tested.
  if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &r.mAdditionalInfoSet, &errors)) {
    r.mAdditionalInfoSet = Json::Value();
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const FaceResult record = ReadRecord(&in);
  // The library's texts hold 0.0 where the JSON library's writer would show
  // NaN as null and the infinities as 1e+9999.
  const Json::Value tree = tavri::WithFiniteReals(record.ToJson());
  tavri::JsonConfigHelper helper;
  helper.SetRoot(tree);
  const std::string compact = record.ToText(tavri::JsonTextLayout::kCompact);
  const std::string styled = record.ToText(tavri::JsonTextLayout::kStyled);
  TAVRI_FUZZ_CHECK(compact == helper.ToCompactString());
  TAVRI_FUZZ_CHECK(styled == tree.toStyledString());
  std::string problem;
  // The reason is printed first because the check below shows only its own condition. Reaching the
  // styled test therefore means that problem is still empty, and it stays so when comments cause
  // that test to be skipped.
  if (!tavri::test::IsStrictJson(compact, &problem)) std::fprintf(stderr, "%s\n", problem.c_str());
  TAVRI_FUZZ_CHECK(problem.empty());
  // Comments of the free object show in the styled text only. Names that are
  // not UTF-8 may coincide there: the JSON library's own quoting, kept.
  if (!tavri::CarriesComments(record.mAdditionalInfoSet) &&
      !tavri::test::IsStrictJson(styled, &problem, nullptr, tavri::test::DuplicateNames::kAllowed)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
  }
  TAVRI_FUZZ_CHECK(problem.empty());
  return 0;
}
