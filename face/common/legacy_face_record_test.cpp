/*
 * Covers both halves of reading an old face record: JSON parsed into the flat LegacyFaceRecord,
 * and that record converted by FaceResult::FromLegacyRecord into the current version 104 form. The
 * parsing tests start from one complete JSON object, change its version or break one member, and
 * check the fields or the returned status. The conversion tests either parse JSON or fill the
 * record's public fields directly. The bool passed to FromLegacyRecord decides whether the two
 * image paths are opened, so the tests that pass true work in a temporary directory.
 */
#include "face/common/legacy_face_record.h"

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"
#include "common/utility/time_utility.h"
#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

// Every member of the older form, for a given version.
Json::Value FullLegacy(double version) {
  // Both frame_id and the frame_time second lie above 4294967295, so a reader that narrowed them
  // to 32 bits would fail the checks. The fractions 0.5, 0.25 and 0.75 are exact in binary, which
  // lets the tests compare doubles with EXPECT_EQ.
  Json::Value json = test::ParseJson(R"({
    "person_id": "p9", "img_src_path": "/src.png", "img_nor_path": "/nor.png",
    "face_rect_det": {"x": 10, "y": 20, "w": 30, "h": 40}, "det_score": 0.5,
    "landmark": {"left_eye_center": {"x": 1, "y": 2}, "mouth_left": {"x": 3, "y": 4}},
    "norm_landmark": {"left_eye_center": {"x": 5, "y": 6}, "mouth_left": {"x": 7, "y": 8}},
    "align_confidence": 0.25, "age": "year_1990", "gender": "male",
    "glass": "glass", "front_hair": "short_front_hair",
    "rotx": 1.5, "roty": -2.5, "rotz": 3.5,
    "rec_ids": ["p1"], "rec_img_paths": ["/r.png"], "rec_scores": [0.75],
    "frame_id": 12345678901, "track_id": -4,
    "frame_time": {"second": 12345678902, "frame": 7}})");
  // Stored as a real number, so 0.0 is an explicit version and not an absent one.
  json["version"] = version;
  return json;
}

// Each flag tells whether a key group is read at that version: rect stands for face_rect_det and
// det_score, norm for norm_landmark, paths for both image paths, and glass for front_hair as well.
struct GateCase {
  double version;
  bool rect, norm, paths, glass;
};

// The JSON is the same at each version, so a field left at its default was skipped by its gate and
// not missing from the input. The groups add up as the version rises. 0.4 opens the same groups as
// 0.3, which shows that a gate is a lower bound and not an exact match.
TEST(LegacyFaceRecordJson, VersionGates) {
  const GateCase cases[] = {{0.0, false, false, false, false},
                            {0.1, true, false, false, false},
                            {0.2, true, true, false, false},
                            {0.3, true, true, true, false},
                            {0.4, true, true, true, false},
                            {0.5, true, true, true, true}};
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.version);
    LegacyFaceRecord record;
    // A closed gate is no error: 0.0 returns 0 although the rectangle is left unread.
    ASSERT_EQ(record.FromJson(FullLegacy(c.version)), 0);
    EXPECT_EQ(record.mVersion, c.version);
    EXPECT_EQ(record.mPersonId, "p9");
    EXPECT_EQ(record.mFaceRectDet.width, c.rect ? 30u : 0u);
    EXPECT_EQ(record.mDetScore, c.rect ? 0.5 : 0.0);
    EXPECT_EQ(record.mLandmark.GetPointCount(), 2u);
    EXPECT_EQ(record.mNormLandmark.GetPointCount(), c.norm ? 2u : 0u);
    EXPECT_EQ(record.mImgSrcPath, c.paths ? "/src.png" : "");
    EXPECT_EQ(record.mImgNorPath, c.paths ? "/nor.png" : "");
    EXPECT_EQ(record.mGlassText, c.glass ? "glass" : "");
    EXPECT_EQ(record.mFrontHairText, c.glass ? "short_front_hair" : "");
    // From here on the members have no gate and are expected even at version 0.0.
    EXPECT_EQ(record.mAlignConfidence, 0.25);
    EXPECT_EQ(record.mAgeText, "year_1990");
    EXPECT_EQ(record.mGenderText, "male");
    EXPECT_EQ(record.mRotY, -2.5);
    EXPECT_EQ(record.mRecIds, std::vector<std::string>{"p1"});
    EXPECT_EQ(record.mRecImgPaths, std::vector<std::string>{"/r.png"});
    EXPECT_EQ(record.mRecScores, std::vector<double>{0.75});
    EXPECT_EQ(record.mFrameId, 12345678901);
    EXPECT_EQ(record.mTrackId, -4);
    EXPECT_EQ(record.mFrameTime.second, 12345678902);
    EXPECT_EQ(record.mFrameTime.frame, 7);
  }
}

// The gate forgives a shortfall of 1e-7 but not one of 1e-5, so its margin lies between the two.
// Without a margin, a version that arrives as 0.2999999 would silently lose both image paths.
TEST(LegacyFaceRecordJson, InexactDecimalVersionPassesItsGate) {
  // 0.1 + 0.2 is 0.30000000000000004 and 0.3 - 1e-7 just below: both count as 0.3.
  for (double version : {0.3, 0.1 + 0.2, 0.3 - 1e-7}) {
    LegacyFaceRecord record;
    ASSERT_EQ(record.FromJson(FullLegacy(version)), 0);
    EXPECT_EQ(record.mImgSrcPath, "/src.png") << version;
  }
  LegacyFaceRecord record;
  ASSERT_EQ(record.FromJson(FullLegacy(0.3 - 1e-5)), 0);
  EXPECT_EQ(record.mImgSrcPath, "");
}

// Each case gets a fresh complete object at version 0.5, where all gates are open, so the single
// change made by apply is the only cause of the status. A rectangle that is absent or lacks a
// member gives -10302; a value of the wrong type gives -10309, however deeply it is nested.
TEST(LegacyFaceRecordJson, Failures) {
  struct Case {
    const char* what;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    void (*apply)(Json::Value&);
    int status;
  };
  const Case cases[] = {
      {"incomplete rect", [](Json::Value& j) { j["face_rect_det"].removeMember("h"); }, -10302},
      {"no rect", [](Json::Value& j) { j.removeMember("face_rect_det"); }, -10302},
      {"landmark type", [](Json::Value& j) { j["landmark"]["mouth_left"]["x"] = "?"; }, -10309},
      {"norm landmark type", [](Json::Value& j) { j["norm_landmark"]["mouth_left"]["y"] = "?"; }, -10309},
      {"version type", [](Json::Value& j) { j["version"] = "0.5"; }, -10309},
      {"score type", [](Json::Value& j) { j["det_score"] = "s"; }, -10309},
      {"rec_ids type", [](Json::Value& j) { j["rec_ids"] = "p1"; }, -10309},
      {"rec_scores element", [](Json::Value& j) { j["rec_scores"][0] = "s"; }, -10309},
      {"frame_time type", [](Json::Value& j) { j["frame_time"] = 1; }, -10309},
      {"glass type", [](Json::Value& j) { j["glass"] = Json::Value(Json::arrayValue); }, -10309},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value json = FullLegacy(0.5);
    c.apply(json);
    LegacyFaceRecord record;
    EXPECT_EQ(record.FromJson(json), c.status);
  }
  LegacyFaceRecord record;
  // A root that is not an object is reported like a missing key, not like a wrong type.
  EXPECT_EQ(record.FromJson(Json::Value(Json::arrayValue)), -10302);
  // Empty or skipped landmark sets are accepted.
  Json::Value skipped = FullLegacy(0.5);
  skipped["landmark"] = test::ParseJson(R"({"faceType": "skip"})");
  // Unlike the rectangle, this landmark set may be absent while its gate is open.
  skipped.removeMember("norm_landmark");
  EXPECT_EQ(record.FromJson(skipped), 0);
}

// Whole numbers in these two members turn into their decimal text, sign included. An array in the
// same place is still a type error, as the last entry in Failures shows.
TEST(LegacyFaceRecordJson, NumericGlassAndFrontHairTexts) {
  Json::Value json = FullLegacy(0.5);
  json["glass"] = 1;
  json["front_hair"] = -3;
  LegacyFaceRecord record;
  ASSERT_EQ(record.FromJson(json), 0);
  EXPECT_EQ(record.mGlassText, "1");
  EXPECT_EQ(record.mFrontHairText, "-3");
}

// Pins the fallbacks for a record that holds nothing but its version. Detection, pose,
// normalisation and retrieval come out enabled with zero or empty content, while alignment and
// attributes stay disabled. The two landmark sets have 0 points each, so their counts agree and an
// empty normalised entry is still created.
TEST(LegacyConversion, VersionZeroRecord) {
  LegacyFaceRecord record;
  ASSERT_EQ(record.FromJson(test::ParseJson(R"({"version": 0})")), 0);
  FaceResult r;
  ASSERT_EQ(r.FromLegacyRecord(record, false), 0);
  EXPECT_EQ(r.mVersion, 104);
  EXPECT_TRUE(r.mFaceDet.mEnabled);
  EXPECT_EQ(r.mFaceDet.mDetRect.width, 0u);
  EXPECT_EQ(r.mFaceDet.mDetScore, 0.0);
  EXPECT_TRUE(r.mFacePose.mEnabled);
  EXPECT_EQ(r.mFacePose.mAngleX, 0.0);
  EXPECT_FALSE(r.mFaceAlign.mEnabled);
  EXPECT_TRUE(r.mFaceNorm.mEnabled);
  ASSERT_EQ(r.mFaceNorm.mNormalizedFaces.size(), 1u);
  EXPECT_EQ(r.mFaceNorm.mNormalizedFaces.at(NormalizationType::k3d).first.GetPointCount(), 0u);
  EXPECT_EQ(r.mFaceNorm.mDefaultType, -1);
  EXPECT_EQ(r.mFaceAttr.mAttrFronthair, 2);
  EXPECT_EQ(r.mFaceAttr.mAttrGender, 1);
  // The third AttributeTexts case also has an empty glass text but gets 0. What separates them is
  // the version, 0 here and 0.5 there: below the glass gate the attribute is marked 9999 instead
  // of being judged from the text.
  EXPECT_EQ(r.mFaceAttr.mAttrGlass, 9999);
  EXPECT_EQ(r.mFaceAttr.mAge, -1);
  EXPECT_FALSE(r.mFaceAttr.mEnabled);
  EXPECT_TRUE(r.mFaceRetrieval.isEnabled);
  EXPECT_TRUE(r.mFaceRetrieval.elements.empty());
}

TEST(LegacyConversion, FullRecord) {
  LegacyFaceRecord record;
  ASSERT_EQ(record.FromJson(FullLegacy(0.5)), 0);
  FaceResult r;
  ASSERT_EQ(r.FromLegacyRecord(record, false), 0);
  EXPECT_EQ(r.mFaceDet.mDetRect.x, 10);
  EXPECT_EQ(r.mFaceDet.mDetScore, 0.5);
  EXPECT_EQ(r.mFacePose.mAngleZ, 3.5);
  EXPECT_TRUE(r.mFaceAlign.mEnabled);
  EXPECT_EQ(r.mFaceAlign.mLandmarks.GetPointCount(), 2u);
  EXPECT_EQ(r.mFaceAlign.mAlignConfidence, 0.25);
  // The record names a source image, but with false as the second argument it is not opened.
  EXPECT_FALSE(r.mFaceAlign.mFaceImage);
  Point2Df p{0.0, 0.0};
  ASSERT_EQ(r.mFaceNorm.mNormalizedFaces.at(NormalizationType::k3d).first.GetPoint("mouth_left", &p), 0);
  EXPECT_EQ(p.x, 7.0);
  // The expected age is computed from the clock as well, so the test does not go stale as the
  // years pass.
  EXPECT_EQ(r.mFaceAttr.mAge, GetCurrentYear() - 1990);
  EXPECT_EQ(r.mFaceAttr.mAttrFronthair, 1);
  EXPECT_EQ(r.mFaceAttr.mAttrGlass, 1);
  EXPECT_EQ(r.mFaceAttr.mAttrGender, 0);
  EXPECT_EQ(r.mPersonId, "p9");
  EXPECT_EQ(r.mImgSrcPath, "/src.png");
  ASSERT_EQ(r.mFaceRetrieval.elements.size(), 1u);
  EXPECT_EQ(r.mFaceRetrieval.elements[0].faceMeta.personId, "p1");
  EXPECT_EQ(r.mFaceRetrieval.elements[0].score, 0.75);

  // Written back, the record has the current form and reads back the same.
  const Json::Value json = r.ToJson();
  EXPECT_EQ(json["version"], 104);
  // Converted attributes do not switch their group on: the values checked above are filled in
  // while the flag stays false.
  EXPECT_EQ(json["face_attr"]["enabled"], false);
  FaceResult back;
  ASSERT_EQ(back.FromJson(json), 0);
  // Comparing the JSON of both objects covers each member that ToJson writes, without listing them
  // here.
  EXPECT_EQ(back.ToJson(), json);
}

// Removing one point leaves 2 landmarks against 1 normalised landmark. The mismatch is not an
// error: the status is still 0, but the normalised face is dropped, leaving the group disabled and
// its map empty.
TEST(LegacyConversion, NormalisedLandmarksNeedTheSameCount) {
  Json::Value json = FullLegacy(0.5);
  json["norm_landmark"].removeMember("mouth_left");
  LegacyFaceRecord record;
  ASSERT_EQ(record.FromJson(json), 0);
  FaceResult r;
  ASSERT_EQ(r.FromLegacyRecord(record, false), 0);
  EXPECT_FALSE(r.mFaceNorm.mEnabled);
  EXPECT_TRUE(r.mFaceNorm.mNormalizedFaces.empty());
}

TEST(LegacyConversion, AttributeTexts) {
  struct Case {
    const char* age;
    const char* gender;
    const char* glass;
    const char* frontHair;
    int expectedAge, expectedGender, expectedGlass, expectedFrontHair;
  };
  const int year = GetCurrentYear();
  // An age needs year_ at the very start and a number that fits: "30" and "xyear_1990" fail the
  // first rule, "year_abc" and "year_99999999999" the second, and all four give -1. A plus sign is
  // accepted. Matching is case-sensitive, so "Male" falls back to gender 1 and "Glass" to 0. An
  // empty front hair text gives 2, the same as long_front_hair.
  const Case cases[] = {
      {"year_1990", "male", "glass", "no_front_hair", year - 1990, 0, 1, 0},
      {"30", "female", "no_glass", "short_front_hair", -1, 1, 0, 1},
      {"year_abc", "", "", "long_front_hair", -1, 1, 0, 2},
      {"year_+2000", "Male", "Glass", "", year - 2000, 1, 0, 2},
      {"year_99999999999", "male", "glass", "short_front_hair", -1, 0, 1, 1},
      {"xyear_1990", "male", "glass", "short_front_hair", -1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    LegacyFaceRecord record;
    // Needed because FromJson is not run here: the default 0.0 would keep the glass texts from
    // being judged.
    record.mVersion = 0.5;
    record.mAgeText = c.age;
    record.mGenderText = c.gender;
    record.mGlassText = c.glass;
    record.mFrontHairText = c.frontHair;
    FaceResult r;
    ASSERT_EQ(r.FromLegacyRecord(record, false), 0);
    EXPECT_EQ(r.mFaceAttr.mAge, c.expectedAge);
    EXPECT_EQ(r.mFaceAttr.mAttrGender, c.expectedGender);
    EXPECT_EQ(r.mFaceAttr.mAttrGlass, c.expectedGlass);
    EXPECT_EQ(r.mFaceAttr.mAttrFronthair, c.expectedFrontHair);
  }
}

// An id that starts with IMAGE_ID_ is read as a number, while others such as p1 are kept as person
// ids. An unreadable number is logged and skipped with status 0, yet it still uses up its place in
// the score list: p1 is the second id and gets the second score, 0.7.
TEST(LegacyConversion, RecognitionIds) {
  test::LogCapture log;
  LegacyFaceRecord record;
  record.mRecIds = {"IMAGE_ID_abc", "p1"};
  record.mRecScores = {0.5, 0.7};
  FaceResult r;
  ASSERT_EQ(r.FromLegacyRecord(record, false), 0);
  ASSERT_EQ(r.mFaceRetrieval.elements.size(), 1u);
  EXPECT_EQ(r.mFaceRetrieval.elements[0].faceMeta.personId, "p1");
  EXPECT_EQ(r.mFaceRetrieval.elements[0].score, 0.7);
  EXPECT_TRUE(log.Contains("Parse image id failed: IMAGE_ID_abc"));

  // Image ids become keys with face id 0 and no score; a short score list
  // gives 0.0.
  const int64_t imageId = (int64_t{1851} << 36) | 0x123;
  record.mRecIds = {"IMAGE_ID_" + std::to_string(imageId), "IMAGE_ID_+5", "IMAGE_ID_12x", "p2",
                    "p3"};
  record.mRecScores = {0.1, 0.2, 0.3, 0.4};
  FaceResult keys;
  ASSERT_EQ(keys.FromLegacyRecord(record, false), 0);
  // Five ids give four elements because IMAGE_ID_12x is dropped for its trailing letter. p2 is
  // still the fourth id and takes 0.4; p3 is the fifth, past the end of the scores, and gets 0.0.
  ASSERT_EQ(keys.mFaceRetrieval.elements.size(), 4u);
  EXPECT_EQ(keys.mFaceRetrieval.elements[0].facePrimaryKey, (int64_t{1} << 44) | (0x123 << 8));
  EXPECT_EQ(keys.mFaceRetrieval.elements[0].score, 0.0);
  EXPECT_EQ(keys.mFaceRetrieval.elements[1].facePrimaryKey, 5 << 8);
  EXPECT_EQ(keys.mFaceRetrieval.elements[2].score, 0.4);
  EXPECT_EQ(keys.mFaceRetrieval.elements[3].faceMeta.personId, "p3");
  EXPECT_EQ(keys.mFaceRetrieval.elements[3].score, 0.0);

  // An invalid group id ends the conversion; earlier entries stay.
  record.mRecIds = {"p1", "IMAGE_ID_" + std::to_string(int64_t{9999} << 36), "p2"};
  FaceResult invalid;
  EXPECT_EQ(invalid.FromLegacyRecord(record, false), -10000);
  ASSERT_EQ(invalid.mFaceRetrieval.elements.size(), 1u);
  EXPECT_EQ(invalid.mFaceRetrieval.elements[0].faceMeta.personId, "p1");
  EXPECT_TRUE(log.Contains("Invalid groupId: 9999"));
}

// An 8 x 6 colour picture whose pixels encode their position: (10 x, 10 y, c).
std::string WritePicture(const test::TempDir& dir, const std::string& name) {
  ImageBaseCImg<unsigned char> picture;
  // This function returns a value, so it has to use EXPECT: the ASSERT macros of gtest compile
  // only in functions that return void.
  EXPECT_EQ(picture.Create(8, 6, 3), 0);
  for (unsigned y = 0; y < 6; ++y) {
    for (unsigned x = 0; x < 8; ++x) {
      // The largest values are 10 * 7 = 70 and 10 * 5 = 50, so the cast loses nothing.
      picture.SetPixel(x, y, 0, static_cast<unsigned char>(10 * x));
      picture.SetPixel(x, y, 1, static_cast<unsigned char>(10 * y));
      picture.SetPixel(x, y, 2, 3);
    }
  }
  const std::string path = dir.File(name);
  // The callers pass .png names; PNG is lossless, so exact pixel values can be compared after
  // loading.
  EXPECT_EQ(picture.Save(path, 100), 0);
  return path;
}

TEST(LegacyConversion, LoadsTheFaceCropAndTheNormalisedImage) {
  test::TempDir dir;
  LegacyFaceRecord record;
  record.mImgSrcPath = WritePicture(dir, "src.png");
  record.mImgNorPath = WritePicture(dir, "nor.png");
  record.mFaceRectDet = Rect(2, 1, 4, 3);
  FaceResult r;
  ASSERT_EQ(r.FromLegacyRecord(record, true), 0);
  ASSERT_TRUE(r.mFaceAlign.mFaceImage);
  const ImageBaseCImg<unsigned char>& crop = *r.mFaceAlign.mFaceImage;
  ASSERT_EQ(crop.GetWidth(), 4u);
  ASSERT_EQ(crop.GetHeight(), 3u);
  // Rect(2, 1, 4, 3) starts at column 2, row 1, so crop pixel (0, 0) is source pixel (2, 1) with
  // values 20 and 10. The last crop pixel (3, 2) is source pixel (5, 3) with values 50 and 30.
  EXPECT_EQ(crop.GetPixel(0, 0, 0), 20);
  EXPECT_EQ(crop.GetPixel(0, 0, 1), 10);
  EXPECT_EQ(crop.GetPixel(3, 2, 0), 50);
  EXPECT_EQ(crop.GetPixel(3, 2, 1), 30);
  const FaceImagePtr& normalised = r.mFaceNorm.mNormalizedFaces.at(NormalizationType::k3d).second;
  ASSERT_TRUE(normalised);
  // The rectangle cuts only the source picture; the normalised one keeps its full width of 8.
  EXPECT_EQ(normalised->GetWidth(), 8u);
  EXPECT_EQ(normalised->GetPixel(7, 5, 1), 50);

  // Copies of the converted record share the images.
  const FaceResult copy(r);
  EXPECT_EQ(copy.mFaceAlign.mFaceImage, r.mFaceAlign.mFaceImage);
}

// Shows the order of the conversion steps: detection and pose, then the source crop, then
// normalisation, then retrieval. The first failed load returns -105 at once, so what came before
// is kept and what follows keeps its defaults, which is why p1 yields no element.
TEST(LegacyConversion, ImageFailuresKeepTheEarlierSteps) {
  test::TempDir dir;
  LegacyFaceRecord record;
  record.mRotX = 4.0;
  record.mFaceRectDet = Rect(0, 0, 2, 2);
  record.mImgSrcPath = dir.File("missing.png");
  record.mRecIds = {"p1"};
  FaceResult r;
  EXPECT_EQ(r.FromLegacyRecord(record, true), -105);
  EXPECT_TRUE(r.mFaceDet.mEnabled);
  EXPECT_EQ(r.mFacePose.mAngleX, 4.0);
  EXPECT_FALSE(r.mFaceAlign.mFaceImage);
  EXPECT_FALSE(r.mFaceNorm.mEnabled);
  EXPECT_TRUE(r.mFaceRetrieval.elements.empty());

  record.mImgSrcPath = WritePicture(dir, "src.png");
  record.mImgNorPath = dir.File("missing_nor.png");
  FaceResult second;
  EXPECT_EQ(second.FromLegacyRecord(record, true), -105);
  EXPECT_TRUE(second.mFaceAlign.mFaceImage);
  // The entry is added and the group enabled before the image is loaded. After a failed load the
  // map therefore holds an entry with a null image, and code that reads such a result must test
  // the pointer.
  EXPECT_TRUE(second.mFaceNorm.mEnabled);
  EXPECT_FALSE(second.mFaceNorm.mNormalizedFaces.at(NormalizationType::k3d).second);

  // Without loadImages the paths are only carried.
  FaceResult carried;
  ASSERT_EQ(carried.FromLegacyRecord(record, false), 0);
  EXPECT_FALSE(carried.mFaceAlign.mFaceImage);
  EXPECT_EQ(carried.mImgNorPath, record.mImgNorPath);
}

}  // namespace
}  // namespace face
}  // namespace tavri
