// FaceResult::ToText against the text of the tree that ToJson builds, in both
// layouts, over records that reach every branch of the direct writer.
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "common/config/json_text_writer.h"
#include "face/common/face_result.h"
#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"
#include "testsupport/strict_json.h"

namespace tavri {
namespace face {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Strings that the two quoting rules treat differently or escape.
const std::vector<std::string>& AwkwardStrings() {
  static const std::vector<std::string> strings = {
      "",
      "plain",
      std::string("nul\0inside", 10),
      std::string(1, '\0'),
      "quote\" back\\slash / slash",
      "controls \b\f\n\r\t \x01\x1f",
      "del \x7f",
      "utf8 \xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80",
      "not utf8 \xff\xfe \xc3 \xe4\xb8 \x80",
      "overlong \xc0\xaf \xed\xa0\x80",
      "truncated at end \xe4",
  };
  return strings;
}

FacialLandmarks Landmarks(const std::vector<std::string>& names, double offset) {
  FacialLandmarks set;
  for (size_t i = 0; i < names.size(); ++i) {
    set.SetPoint(names[i], Point2Df{offset + 1.5 * double(i), offset - 0.3 * double(i)});
  }
  set.mFaceType = "front";
  set.mFaceRect = Rect(-3, 4, 50, 60);
  return set;
}

void EnableAll(FaceResult* r) {
  r->mFaceDet.mEnabled = true;
  r->mFaceDet.mDetRect = Rect(-5, 10, 200, 210);
  r->mFaceDet.mDetScore = 0.875;
  r->mFaceDet.mDetType = 2;
  r->mFaceDet.mDetInplaneRot = -90;
  r->mFaceDet.mDetRotationIdx = 3;
  r->mFacePose.mEnabled = true;
  r->mFacePose.mAngleX = 1.25;
  r->mFacePose.mAngleY = -2.0 / 3.0;
  r->mFacePose.mAngleZ = 1e-300;
  r->mFacePose.mPoseScore = 0.1;
  r->mFaceAlign.mEnabled = true;
  r->mFaceAlign.mLandmarks = Landmarks({"left_eye_center", "mouth_left", "nose_tip"}, 10);
  r->mFaceAlign.mLandmarks.mPointTypes["mouth_left"] = 7;
  r->mFaceAlign.mAlignConfidence = 0.5;
  r->mFaceNorm.mEnabled = true;
  r->mFaceNorm.mDefaultType = 2;
  r->mFaceNorm.mNormalizedFaces[NormalizationType::k3d].first = Landmarks({"chin"}, 1);
  r->mFaceNorm.mNormalizedFaces[NormalizationType::k3dWm].first = Landmarks({"a", "b"}, 2);
  r->mFaceNorm.mNormalizedFaces[NormalizationType::kSimTrans].first = Landmarks({"z"}, 3);
  r->mFaceFeature.isEnabled = true;
  r->mFaceFeature.version = 23;
  r->mFaceFeature.gender = 1;
  r->mFaceFeature.glass = -4;
  r->mFaceRetrieval.isEnabled = true;
  r->mFaceRetrieval.elements.resize(2);
  r->mFaceRetrieval.elements[0].facePrimaryKey = std::numeric_limits<int64_t>::min();
  r->mFaceRetrieval.elements[0].faceMeta.personId = "p0";
  r->mFaceRetrieval.elements[0].score = 0.25;
  r->mFaceRetrieval.elements[1].facePrimaryKey = 1234567890123;
  r->mFaceRetrieval.elements[1].score = 1.0 / 3.0;
  r->mFaceAttr.mEnabled = true;
  r->mFaceAttr.mAttrAge = 3;
  r->mFaceAttr.mAttrAgeScore = 0.75;
  r->mFaceAttr.mAttrGender = 2;
  r->mFaceAttr.mAttrGenderScore = 0.625;
  r->mFaceAttr.mAttrGlass = 9999;
  r->mFaceAttr.mColorScheme = 1;
  r->mFaceAttr.mAttrUyghur = -1;
  r->mFaceAttr.mAttrSunglass = 1;
  r->mFaceAttr.mAttrFronthair = 4;
  r->mFaceAttr.mAttrList = {"smile", "hat"};
  r->mFaceImageType = 5;
  r->mFrameTime.second = std::numeric_limits<int64_t>::max();
  r->mFrameTime.frame = std::numeric_limits<int>::min();
  r->mPersonId = "person";
  r->mImgNorPath = "/data/nor.jpg";
  r->mImgSrcPath = "/data/src.jpg";
  r->mAdditionalInfoSet["dark_result"]["confidence"] = 0.75;
  r->mAdditionalInfoSet["dark_result"]["is_positive"] = true;
  r->mAdditionalInfoSet["scores"].append(0.5);
  r->mAdditionalInfoSet["scores"].append(Json::Value(Json::objectValue));
  r->mAdditionalInfoSet["scores"].append(Json::Value(Json::arrayValue));
  r->mAdditionalInfoSet["scores"].append(Json::Value());
}

struct RecordCase {
  const char* name;
  std::function<void(FaceResult*)> build;
};

const std::vector<RecordCase>& RecordCases() {
  static const std::vector<RecordCase> cases = {
      {"default", [](FaceResult*) {}},
      {"everything", EnableAll},
      {"version_100_has_no_frame_time", [](FaceResult* r) { r->mVersion = 100; }},
      {"version_below_100_writes_104",
       [](FaceResult* r) {
         EnableAll(r);
         r->mVersion = 7;
       }},
      {"detection_only", [](FaceResult* r) { r->mFaceDet.mEnabled = true; }},
      {"detection_rect_extremes",
       [](FaceResult* r) {
         r->mFaceDet.mEnabled = true;
         r->mFaceDet.mDetRect = Rect(std::numeric_limits<int>::min(),
                                     std::numeric_limits<int>::max(),
                                     std::numeric_limits<unsigned>::max(), 0);
         r->mFaceDet.mDetScore = -0.0;
       }},
      {"pose_only", [](FaceResult* r) { r->mFacePose.mEnabled = true; }},
      {"alignment_with_empty_set", [](FaceResult* r) { r->mFaceAlign.mEnabled = true; }},
      {"normalisation_enabled_without_sets",
       [](FaceResult* r) { r->mFaceNorm.mEnabled = true; }},
      {"normalisation_sim_trans_only",
       [](FaceResult* r) {
         r->mFaceNorm.mEnabled = true;
         r->mFaceNorm.mNormalizedFaces[NormalizationType::kSimTrans].first = Landmarks({"x"}, 0);
       }},
      {"normalisation_3d_wm_only",
       [](FaceResult* r) {
         r->mFaceNorm.mEnabled = true;
         r->mFaceNorm.mNormalizedFaces[NormalizationType::k3dWm].first = Landmarks({"x"}, 0);
       }},
      {"disabled_parts_keep_their_fields_out",
       [](FaceResult* r) {
         EnableAll(r);
         r->mFaceDet.mEnabled = false;
         r->mFacePose.mEnabled = false;
         r->mFaceAlign.mEnabled = false;
         r->mFaceNorm.mEnabled = false;
         r->mFaceFeature.isEnabled = false;
         r->mFaceRetrieval.isEnabled = false;
         r->mFaceAttr.mEnabled = false;
       }},
      {"retrieval_without_elements", [](FaceResult* r) { r->mFaceRetrieval.isEnabled = true; }},
      {"attributes_with_empty_list", [](FaceResult* r) { r->mFaceAttr.mEnabled = true; }},
      {"non_finite_numbers",
       [](FaceResult* r) {
         EnableAll(r);
         r->mFaceDet.mDetScore = kNaN;
         r->mFacePose.mAngleX = kInf;
         r->mFacePose.mAngleY = -kInf;
         r->mFacePose.mAngleZ = -kNaN;
         r->mFaceAlign.mLandmarks.SetPoint("nose_tip", Point2Df{kNaN, -kInf});
         r->mFaceAttr.mAttrAgeScore = kInf;
         r->mAdditionalInfoSet["nan"] = kNaN;
         r->mAdditionalInfoSet["inf"] = -kInf;
       }},
      {"reals_in_every_notation",
       [](FaceResult* r) {
         EnableAll(r);
         const double reals[] = {0.0,    -0.0,    1e7,      -1e7,    9999999.999,  1e7 + 0.5,
                                 1e17,   1e-5,    123456.0, 0.1,     1.0 / 1024.0, 5e-324,
                                 1e308,  -2.5e-7, 4503599627370496.5, 1e16};
         for (double v : reals) r->mAdditionalInfoSet["reals"].append(v);
         r->mFaceAlign.mLandmarks.SetPoint("left_eye_center", Point2Df{1e7, -9999999.5});
         r->mFaceAlign.mLandmarks.SetPoint("mouth_left", Point2Df{0.1, 1e-5});
       }},
      {"integers_at_their_limits",
       [](FaceResult* r) {
         r->mAdditionalInfoSet["i"] = Json::Int64(std::numeric_limits<int64_t>::min());
         r->mAdditionalInfoSet["u"] = Json::UInt64(std::numeric_limits<uint64_t>::max());
         r->mFaceImageType = std::numeric_limits<int>::min();
         r->mFrameTime.second = std::numeric_limits<int64_t>::min();
       }},
      {"awkward_strings_everywhere",
       [](FaceResult* r) {
         EnableAll(r);
         const std::vector<std::string>& s = AwkwardStrings();
         r->mPersonId = s[2];
         r->mImgNorPath = s[8];
         r->mImgSrcPath = s[7];
         r->mFaceAttr.mAttrList = s;
         r->mFaceRetrieval.elements[0].faceMeta.personId = s[5];
         r->mFaceAlign.mLandmarks.mFaceType = s[9];
         for (size_t i = 0; i < s.size(); ++i) {
           r->mAdditionalInfoSet["strings"].append(s[i]);
           r->mAdditionalInfoSet[s[i]] = int(i);
         }
       }},
      {"landmark_names_around_the_own_members",
       [](FaceResult* r) {
         r->mFaceAlign.mEnabled = true;
         r->mFaceAlign.mLandmarks =
             Landmarks({"A", "face", "faceS", "faceTypf", "faceType0", "face_", "face_rect0",
                        "face_recs", "face_s", "zz", "\xff", std::string("fa\0ce", 5)},
                       0);
         r->mFaceAlign.mLandmarks.mPointTypes["face_"] = 1;
         r->mFaceAlign.mLandmarks.mPointTypes["zz"] = -2;
         r->mFaceAlign.mLandmarks.mPointTypes["absent"] = 3;
       }},
      {"landmarks_before_and_after_everything",
       [](FaceResult* r) {
         r->mFaceAlign.mEnabled = true;
         r->mFaceAlign.mLandmarks = Landmarks({"!", "~"}, 0);
         r->mFaceAlign.mLandmarks.mPointTypes["!"] = 1;
         r->mFaceAlign.mLandmarks.mPointTypes["~"] = 2;
       }},
      {"landmark_named_faceType",
       [](FaceResult* r) {
         r->mFaceAlign.mEnabled = true;
         r->mFaceAlign.mLandmarks = Landmarks({"faceType", "nose_tip"}, 0);
       }},
      {"landmark_named_face_rect_with_a_type",
       [](FaceResult* r) {
         r->mFaceNorm.mEnabled = true;
         FacialLandmarks& set = r->mFaceNorm.mNormalizedFaces[NormalizationType::k3d].first;
         set = Landmarks({"face_rect", "nose_tip"}, 0);
         set.mPointTypes["face_rect"] = 9;
       }},
      {"additional_info_nested",
       [](FaceResult* r) {
         Json::Value& deep = r->mAdditionalInfoSet["a"]["b"]["c"];
         deep.append(Json::Value(Json::arrayValue));
         deep[0].append(1);
         deep[0].append(Json::Value(Json::objectValue));
         deep.append("s");
         r->mAdditionalInfoSet["empty_object"] = Json::Value(Json::objectValue);
         r->mAdditionalInfoSet["empty_array"] = Json::Value(Json::arrayValue);
         r->mAdditionalInfoSet["empty_string_value"] = Json::Value(Json::stringValue);
       }},
      {"additional_info_scalar", [](FaceResult* r) { r->mAdditionalInfoSet = "text"; }},
      {"additional_info_array",
       [](FaceResult* r) {
         r->mAdditionalInfoSet.append(true);
         r->mAdditionalInfoSet.append(false);
       }},
      {"additional_info_with_comments",
       [](FaceResult* r) {
         std::istringstream text("// before\n{\"a\": 1, // after a\n \"b\": [2 /* in */]}");
         std::string errors;
         ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text,
                                           &r->mAdditionalInfoSet, &errors));
         ASSERT_TRUE(CarriesComments(r->mAdditionalInfoSet));
       }},
  };
  return cases;
}

TEST(FaceResultText, EqualsTheTextOfTheTreeInBothLayouts) {
  for (const RecordCase& c : RecordCases()) {
    SCOPED_TRACE(c.name);
    FaceResult record;
    c.build(&record);
    // The JSON library's writer would show NaN as null and the infinities as
    // 1e+9999; every text of the library has 0.0 in their place.
    const Json::Value tree = WithFiniteReals(record.ToJson());
    const std::string compact = record.ToText(JsonTextLayout::kCompact);
    const std::string styled = record.ToText(JsonTextLayout::kStyled);
    EXPECT_EQ(compact, test::CompactJson(tree));
    EXPECT_EQ(styled, tree.toStyledString());
    std::string problem;
    EXPECT_TRUE(test::IsStrictJson(compact, &problem)) << problem;
    // Comments that a caller parsed into the free object show in the styled
    // text, which is then no longer strict JSON.
    if (!CarriesComments(record.mAdditionalInfoSet)) {
      EXPECT_TRUE(test::IsStrictJson(styled, &problem)) << problem;
    }
  }
}

// A record whose numbers are not finite is written with 0.0 in their place,
// in both layouts, and reads back.
TEST(FaceResultText, NonFiniteNumbersAreWrittenAsZero) {
  FaceResult record;
  record.mFaceDet.mEnabled = true;
  record.mFaceDet.mDetScore = kNaN;
  record.mFacePose.mEnabled = true;
  record.mFacePose.mAngleX = -kInf;
  record.mFaceAlign.mEnabled = true;
  record.mFaceAlign.mLandmarks.SetPoint("chin", Point2Df{kInf, kNaN});
  for (JsonTextLayout layout : {JsonTextLayout::kCompact, JsonTextLayout::kStyled}) {
    const std::string text = record.ToText(layout);
    Json::Value value;
    std::string problem;
    ASSERT_TRUE(test::IsStrictJson(text, &problem, &value)) << problem;
    EXPECT_EQ(value["face_det"]["det_score"], Json::Value(0.0)) << text;
    EXPECT_EQ(value["face_pose"]["angle_x"], Json::Value(0.0)) << text;
    FaceResult back;
    EXPECT_EQ(back.FromJson(value), 0) << text;
    Point2Df chin;
    ASSERT_EQ(back.mFaceAlign.mLandmarks.GetPoint("chin", &chin), 0);
    EXPECT_EQ(chin.x, 0.0);
    EXPECT_EQ(chin.y, 0.0);
  }
}

TEST(FaceResultText, LogsTheUnwrittenFeatureOncePerText) {
  FaceResult record;
  record.mFaceFeature.isEnabled = true;
  for (JsonTextLayout layout : {JsonTextLayout::kCompact, JsonTextLayout::kStyled}) {
    test::LogCapture log;
    record.ToText(layout);
    int lines = 0;
    for (const test::LogEntry& entry : log.Entries()) {
      lines += entry.text.find("Failed to serialize feature: NO BOOST") != std::string::npos;
    }
    EXPECT_EQ(lines, 1);
  }
}

// The writer on its own: whole values equal the library's texts.
TEST(JsonTextWriter, ValuesEqualTheLibraryTexts) {
  const char* const texts[] = {
      "null", "true", "-0.0", "\"s\"", "[]", "{}", "[[]]", "[{}]", "[[], {}, [1], {\"a\": []}]",
      "{\"a\": {}, \"b\": [], \"c\": {\"d\": [1, 2.5, \"x\", null, true]}}",
      "[1, [2, [3, [4]]], {\"k\": {\"l\": {}}}]",
      "{\"\": 0, \"\\u0000\": 1, \"\\u00e9\": [\"\\ud83d\\ude00\"]}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const Json::Value value = test::ParseJson(text);
    std::string styled;
    JsonTextWriter writer(JsonTextLayout::kStyled, &styled);
    writer.Value(value);
    writer.Finish();
    EXPECT_EQ(styled + "\n", value.toStyledString());
    std::string compact;
    JsonTextWriter(JsonTextLayout::kCompact, &compact).Value(value);
    EXPECT_EQ(compact, test::CompactJson(value));
  }
}

TEST(JsonTextWriter, FindsCommentsAtAnyDepth) {
  Json::Value value = test::ParseJson("{\"a\": [1, {\"b\": 2}]}");
  EXPECT_FALSE(CarriesComments(value));
  value["a"][1]["b"].setComment(std::string("// c"), Json::commentAfterOnSameLine);
  EXPECT_TRUE(CarriesComments(value));
}

}  // namespace
}  // namespace face
}  // namespace tavri
