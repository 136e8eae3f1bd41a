#include "face/common/face_result.h"

#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "common/image/image_base_cimg.h"
#include "common/utility/status.h"
#include "testsupport/json_text.h"
#include "testsupport/log_capture.h"

namespace tavri {
namespace face {
namespace {

FacialLandmarks SomeLandmarks(double offset) {
  FacialLandmarks set;
  set.SetPoint("left_eye_center", Point2Df{100 + offset, 100});
  set.SetPoint("right_eye_center", Point2Df{140 + offset, 100});
  set.SetPoint("mouth_left", Point2Df{105 + offset, 150});
  set.SetPoint("mouth_right", Point2Df{135 + offset, 150});
  set.mFaceType = "front";
  set.mFaceRect = Rect(70, 70, 100, 100);
  set.UpdatePointList();
  return set;
}

// A record with every serialised part enabled and filled.
FaceResult FullRecord() {
  FaceResult r;
  r.mFaceImageType = FaceImageType::QUERY_SDK_LIVENESS_PHOTO;
  r.mFaceDet.mEnabled = true;
  r.mFaceDet.mDetRect = Rect(-5, 10, 200, 210);
  r.mFaceDet.mDetScore = 0.875;
  r.mFaceDet.mDetType = 2;
  r.mFaceDet.mDetInplaneRot = -90;
  r.mFaceDet.mDetRotationIdx = 3;
  r.mFacePose.mEnabled = true;
  r.mFacePose.mAngleX = 1.5;
  r.mFacePose.mAngleY = -2.25;
  r.mFacePose.mAngleZ = 3.125;
  r.mFacePose.mPoseScore = 0.5;
  r.mFaceAlign.mEnabled = true;
  r.mFaceAlign.mLandmarks = SomeLandmarks(0);
  r.mFaceAlign.mAlignConfidence = 0.625;
  r.mFaceNorm.mEnabled = true;
  r.mFaceNorm.mDefaultType = 2;
  r.mFaceNorm.mNormalizedFaces[NormalizationType::k3d].first = SomeLandmarks(1);
  r.mFaceNorm.mNormalizedFaces[NormalizationType::kSimTrans].first = SomeLandmarks(2);
  r.mFaceFeature.isEnabled = true;
  r.mFaceFeature.version = FeatureVersion::TORVEK3;
  r.mFaceFeature.gender = Gender::FEMALE;
  r.mFaceFeature.glass = GlassType::NO_GLASS;
  r.mFaceRetrieval.isEnabled = true;
  r.mFaceRetrieval.elements.resize(2);
  r.mFaceRetrieval.elements[0].facePrimaryKey = int64_t{1} << 60;
  r.mFaceRetrieval.elements[0].faceMeta.personId = "alice";
  r.mFaceRetrieval.elements[0].score = 0.9;
  r.mFaceRetrieval.elements[1].faceMeta.personId = "bob";
  r.mFaceAttr.mEnabled = true;
  r.mFaceAttr.mAttrAge = AgeGroup::ADULT;
  r.mFaceAttr.mAttrAgeScore = 0.75;
  r.mFaceAttr.mAttrGender = Gender::MALE;
  r.mFaceAttr.mAttrGenderScore = 0.25;
  r.mFaceAttr.mAttrGlass = GlassType::HAS_GLASS;
  r.mFaceAttr.mColorScheme = ColorScheme::BLACK_AND_WHITE;
  r.mFaceAttr.mAttrSunglass = 1;
  r.mFaceAttr.mAttrUyghur = UyghurType::NOT_UYGHUR;
  r.mFaceAttr.mAttrFronthair = 2;
  r.mFaceAttr.mAttrList = {"smile", "beard"};
  r.mFrameTime.second = int64_t{1} << 40;
  r.mFrameTime.frame = 17;
  r.mPersonId = "person";
  r.mImgNorPath = "/n.png";
  r.mImgSrcPath = "/s.png";
  r.mAdditionalInfoSet["eye_open_result"]["confidence"] = 0.5;
  r.mAdditionalInfoSet["list"].append(1);
  return r;
}

TEST(FaceResultJson, DefaultRecord) {
  const Json::Value json = FaceResult().ToJson();
  const Json::Value expected = test::ParseJson(R"({
    "version": 104, "face_image_type": 0,
    "face_det": {"enabled": false}, "face_pose": {"enabled": false},
    "face_align": {"enabled": false}, "face_norm": {"enabled": false},
    "face_feature": {"enabled": false}, "face_retrieval": {"enabled": false},
    "face_attr": {"version": 1, "enabled": false},
    "additional_info_set": null,
    "person_id": "", "img_nor_path": "", "img_src_path": "",
    "frame_time": {"second": 0, "frame": 0}})");
  EXPECT_EQ(json, expected) << json.toStyledString();

  FaceResult back;
  back.mVersion = 7;
  back.mPersonId = "x";
  ASSERT_EQ(back.FromJson(json), 0);
  EXPECT_EQ(back.mVersion, 104);
  EXPECT_EQ(back.ToJson(), expected);
}

TEST(FaceResultJson, FullRoundTrip) {
  const FaceResult full = FullRecord();
  const Json::Value json = full.ToJson();
  EXPECT_EQ(json["frame_time"]["second"].asInt64(), int64_t{1} << 40);
  EXPECT_EQ(json["face_norm"].getMemberNames(),
            (std::vector<std::string>{"3d", "default_type", "enabled", "sim_trans"}));
  EXPECT_EQ(json["face_attr"]["version"], 1);

  // Through text, as dumps are written and read.
  JsonConfigHelper helper;
  helper.SetRoot(json);
  FaceResult back;
  ASSERT_EQ(back.FromJson(test::ParseJson(helper.ToCompactString())), 0);
  EXPECT_EQ(back.ToJson(), json);
  EXPECT_EQ(back.mFaceDet.mDetRect.x, -5);
  EXPECT_EQ(back.mFacePose.mPoseScore, 0.5);
  EXPECT_EQ(back.mFaceAlign.mLandmarks.GetPointCount(), 4u);
  EXPECT_EQ(back.mFaceNorm.mNormalizedFaces.size(), 2u);
  EXPECT_EQ(back.mFaceRetrieval.elements[0].facePrimaryKey, int64_t{1} << 60);
  EXPECT_EQ(back.mFaceAttr.mAttrList, (std::vector<std::string>{"smile", "beard"}));
  EXPECT_EQ(back.mFaceAttr.mVersion, 104);  // the record's version reaches the part
  EXPECT_EQ(back.mFrameTime.frame, 17);
  // The verifier's free object comes back without an injected "version".
  EXPECT_EQ(back.mAdditionalInfoSet, full.mAdditionalInfoSet);
}

struct VersionCase {
  int version;
  bool readsFrameTime;
  bool readsPoseScore;
  bool readsStrings;
};

TEST(FaceResultJson, VersionGates) {
  Json::Value json = FullRecord().ToJson();
  const VersionCase cases[] = {{100, false, false, false},
                               {101, true, false, false},
                               {102, true, true, false},
                               {103, true, true, true},
                               {104, true, true, true}};
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.version);
    json["version"] = c.version;
    FaceResult r;
    ASSERT_EQ(r.FromJson(json), 0);
    EXPECT_EQ(r.mVersion, c.version);
    EXPECT_TRUE(r.mFaceDet.mEnabled);
    EXPECT_EQ(r.mFacePose.mAngleY, -2.25);
    EXPECT_EQ(r.mFaceAttr.mAttrList.size(), 2u);
    EXPECT_EQ(r.mFrameTime.frame, c.readsFrameTime ? 17 : 0);
    EXPECT_EQ(r.mFacePose.mPoseScore, c.readsPoseScore ? 0.5 : 0.0);
    EXPECT_EQ(r.mPersonId, c.readsStrings ? "person" : "");
    EXPECT_EQ(r.mImgSrcPath, c.readsStrings ? "/s.png" : "");
    EXPECT_EQ(r.mAdditionalInfoSet.isNull(), !c.readsStrings);
    // Written back, frame_time follows the record's version.
    EXPECT_EQ(r.ToJson().isMember("frame_time"), c.version > 100);
    EXPECT_EQ(r.ToJson()["version"], 104);
  }
}

TEST(FaceResultJson, OlderVersionKeepsPoseScoreWhenAbsent) {
  Json::Value json = FullRecord().ToJson();
  json["version"] = 101;
  json["face_pose"].removeMember("pose_score");
  FaceResult r;
  r.mFacePose.mPoseScore = 0.125;
  ASSERT_EQ(r.FromJson(json), 0);
  EXPECT_EQ(r.mFacePose.mAngleX, 1.5);
  EXPECT_EQ(r.mFacePose.mPoseScore, 0.125);
}

TEST(FaceResultJson, MissingParts) {
  const Json::Value full = FullRecord().ToJson();
  for (const char* key : {"version", "face_feature", "face_retrieval", "face_attr"}) {
    SCOPED_TRACE(key);
    Json::Value json = full;
    json.removeMember(key);
    FaceResult r;
    EXPECT_EQ(r.FromJson(json), -10302);
  }
  Json::Value noAttrList = full;
  noAttrList["face_attr"].removeMember("attr_list");
  FaceResult r;
  EXPECT_EQ(r.FromJson(noAttrList), -10302);

  // The four leading parts are optional; an incomplete one stays as read.
  Json::Value optional = full;
  optional.removeMember("face_det");
  optional.removeMember("face_align");
  optional["face_pose"].removeMember("angle_y");
  optional["face_norm"].removeMember("default_type");
  FaceResult partial;
  ASSERT_EQ(partial.FromJson(optional), 0);
  EXPECT_FALSE(partial.mFaceDet.mEnabled);
  EXPECT_FALSE(partial.mFaceAlign.mEnabled);
  EXPECT_TRUE(partial.mFacePose.mEnabled);
  EXPECT_EQ(partial.mFacePose.mAngleX, 1.5);
  EXPECT_EQ(partial.mFacePose.mAngleY, 0.0);
  EXPECT_TRUE(partial.mFaceNorm.mEnabled);
  EXPECT_TRUE(partial.mFaceNorm.mNormalizedFaces.empty());
  EXPECT_EQ(partial.mPersonId, "person");

  // frame_time and the strings may be absent.
  Json::Value bare = full;
  for (const char* key : {"frame_time", "person_id", "img_nor_path", "img_src_path",
                          "additional_info_set", "face_image_type"}) {
    bare.removeMember(key);
  }
  FaceResult fromBare = FullRecord();
  ASSERT_EQ(fromBare.FromJson(bare), 0);
  EXPECT_EQ(fromBare.mFrameTime.second, 0);
  EXPECT_EQ(fromBare.mPersonId, "");
  EXPECT_EQ(fromBare.mFaceImageType, 0);
  EXPECT_TRUE(fromBare.mAdditionalInfoSet.isNull());
}

TEST(FaceResultJson, WrongTypesAnywhere) {
  struct Edit {
    const char* what;
    void (*apply)(Json::Value&);
  };
  const Edit edits[] = {
      {"version", [](Json::Value& j) { j["version"] = "104"; }},
      {"face_image_type", [](Json::Value& j) { j["face_image_type"] = "x"; }},
      {"face_det", [](Json::Value& j) { j["face_det"] = 5; }},
      {"det_score", [](Json::Value& j) { j["face_det"]["det_score"] = "high"; }},
      {"det_rect", [](Json::Value& j) { j["face_det"]["det_rect"]["w"] = "wide"; }},
      {"angle_x", [](Json::Value& j) { j["face_pose"]["angle_x"] = Json::Value(Json::arrayValue); }},
      {"align_landmark", [](Json::Value& j) { j["face_align"]["align_landmark"]["mouth_left"]["x"] = "?"; }},
      {"face_norm", [](Json::Value& j) { j["face_norm"]["3d"] = "set"; }},
      {"norm_landmark", [](Json::Value& j) { j["face_norm"]["3d"]["norm_landmark"]["mouth_left"]["y"] = "?"; }},
      {"face_feature", [](Json::Value& j) { j["face_feature"]["enabled"] = "yes"; }},
      {"retrieval_elements", [](Json::Value& j) { j["face_retrieval"]["retrieval_elements"] = 1; }},
      {"attr_list", [](Json::Value& j) { j["face_attr"]["attr_list"] = Json::Value(Json::objectValue); }},
      {"attr_list number", [](Json::Value& j) { j["face_attr"]["attr_list"] = 5; }},
      {"attr_age", [](Json::Value& j) { j["face_attr"]["attr_age"] = "old"; }},
      {"frame_time", [](Json::Value& j) { j["frame_time"] = 3; }},
      {"second", [](Json::Value& j) { j["frame_time"]["second"] = "now"; }},
      {"frame", [](Json::Value& j) { j["frame_time"]["frame"] = 1e20; }},
      {"person_id", [](Json::Value& j) { j["person_id"] = Json::Value(Json::objectValue); }},
      {"img_src_path", [](Json::Value& j) { j["img_src_path"] = Json::Value(Json::arrayValue); }},
  };
  const Json::Value full = FullRecord().ToJson();
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    Json::Value json = full;
    edit.apply(json);
    FaceResult r;
    EXPECT_EQ(r.FromJson(json), -10309);
  }
  FaceResult r;
  EXPECT_EQ(r.FromJson(Json::Value(Json::arrayValue)), -10302);
  EXPECT_EQ(r.FromJson(Json::Value("text")), -10302);
}

TEST(FaceResultJson, NormalizedFaceForms) {
  Json::Value json = FullRecord().ToJson();
  Json::Value set;
  SomeLandmarks(0).ToJson(set);

  // Older form: one set directly in the part, of type 3d.
  json["face_norm"] = Json::Value(Json::objectValue);
  json["face_norm"]["enabled"] = true;
  json["face_norm"]["norm_landmark"] = set;
  FaceResult r;
  ASSERT_EQ(r.FromJson(json), 0);
  ASSERT_EQ(r.mFaceNorm.mNormalizedFaces.size(), 1u);
  EXPECT_EQ(r.mFaceNorm.mNormalizedFaces.begin()->first, NormalizationType::k3d);
  EXPECT_EQ(r.mFaceNorm.mDefaultType, -1);
  EXPECT_TRUE(r.mFaceNorm.mEnabled);

  // Enabled but naming no normalisation: disabled.
  json["face_norm"].removeMember("norm_landmark");
  json["face_norm"]["default_type"] = 1;
  json["face_norm"]["3d_wm"] = Json::Value(Json::objectValue);
  FaceResult none;
  ASSERT_EQ(none.FromJson(json), 0);
  EXPECT_FALSE(none.mFaceNorm.mEnabled);
  EXPECT_EQ(none.mFaceNorm.mDefaultType, -1);

  // An existing entry receives the points and keeps its image.
  json["face_norm"]["3d_wm"]["norm_landmark"] = set;
  FaceResult existing;
  auto image = std::make_shared<ImageBaseCImg<unsigned char>>();
  existing.mFaceNorm.mNormalizedFaces[NormalizationType::k3dWm].second = image;
  ASSERT_EQ(existing.FromJson(json), 0);
  EXPECT_EQ(existing.mFaceNorm.mDefaultType, 1);
  const auto& entry = existing.mFaceNorm.mNormalizedFaces.at(NormalizationType::k3dWm);
  EXPECT_EQ(entry.first.GetPointCount(), 4u);
  EXPECT_EQ(entry.second, image);
}

TEST(FaceResultJson, AttributesWithoutOptionalMembers) {
  Json::Value json = FullRecord().ToJson();
  for (const char* key : {"attr_age_score", "attr_gender_score", "attr_sunglass", "attr_uyghur",
                          "color_scheme"}) {
    json["face_attr"].removeMember(key);
  }
  FaceResult r;
  r.mFaceAttr.mAttrAgeScore = 3.0;
  r.mFaceAttr.mAttrSunglass = 4;
  ASSERT_EQ(r.FromJson(json), 0);
  EXPECT_EQ(r.mFaceAttr.mAttrAgeScore, 0.0);
  EXPECT_EQ(r.mFaceAttr.mAttrGenderScore, 0.0);
  EXPECT_EQ(r.mFaceAttr.mAttrSunglass, 4);
  EXPECT_EQ(r.mFaceAttr.mAttrUyghur, 9999);
  EXPECT_EQ(r.mFaceAttr.mColorScheme, 0);
  EXPECT_EQ(r.mFaceAttr.mAttrGlass, 1);

  // A part read on its own without "version" does not need the list.
  Json::Value part = FullRecord().mFaceAttr.ToJson();
  part.removeMember("version");
  part.removeMember("attr_list");
  FacialAttr attr;
  ASSERT_EQ(attr.FromJson(part), 0);
  EXPECT_EQ(attr.mVersion, 0);
  EXPECT_EQ(attr.mAttrGlass, 1);
}

TEST(FaceResultJson, LegacyVersionTakesTheLegacyPath) {
  const Json::Value json = test::ParseJson(R"({"version": 0.3, "person_id": "p",
    "face_rect_det": {"x": 1, "y": 2, "w": 3, "h": 4}, "img_src_path": "/a.png"})");
  FaceResult r;
  ASSERT_EQ(r.FromJson(json), 0);
  EXPECT_EQ(r.mVersion, 104);
  EXPECT_TRUE(r.mFaceDet.mEnabled);
  EXPECT_EQ(r.mFaceDet.mDetRect.width, 3u);
  EXPECT_EQ(r.mPersonId, "p");
  EXPECT_EQ(r.mImgSrcPath, "/a.png");
  EXPECT_FALSE(r.mFaceAlign.mFaceImage);  // images are not loaded

  FaceResult failing;
  EXPECT_EQ(failing.FromJson(test::ParseJson(R"({"version": 0.3, "face_rect_det": {"x": 1}})")), -10302);
}

// Rings and vectors of records move them when they grow, never copy them.
static_assert(std::is_nothrow_move_constructible_v<FaceResult>);
static_assert(std::is_nothrow_move_assignable_v<FaceResult>);

TEST(FaceResultValue, CopySharesImagesAndMoveKeepsContainers) {
  FaceResult r = FullRecord();
  r.mFaceAlign.mFaceImage = std::make_shared<ImageBaseCImg<unsigned char>>();
  r.mFaceDet.mExtraImage1 = std::make_shared<ImageBaseCImg<unsigned char>>();
  r.mFaceNorm.mNormalizedFaces[NormalizationType::k3d].second =
      std::make_shared<ImageBaseCImg<unsigned char>>();
  r.mFaceDet.mDetStatus = 5;
  r.mReservedValue = 2.5;
  r.mRetrievalByKey[3].isEnabled = true;
  r.mSecondFaceNorm.mDefaultType = 4;
  r.mFacePose.mPosePoints = {Point2Df{1, 2}};

  FaceResult copy(r);
  EXPECT_EQ(copy.mFaceAlign.mFaceImage, r.mFaceAlign.mFaceImage);
  EXPECT_EQ(r.mFaceAlign.mFaceImage.use_count(), 2);
  EXPECT_EQ(copy.mFaceDet.mExtraImage1, r.mFaceDet.mExtraImage1);
  EXPECT_EQ(copy.mFaceNorm.mNormalizedFaces.at(NormalizationType::k3d).second,
            r.mFaceNorm.mNormalizedFaces.at(NormalizationType::k3d).second);
  EXPECT_EQ(copy.mFaceDet.mDetStatus, 5);
  EXPECT_EQ(copy.mReservedValue, 2.5);
  EXPECT_TRUE(copy.mRetrievalByKey.at(3).isEnabled);
  EXPECT_EQ(copy.mSecondFaceNorm.mDefaultType, 4);
  EXPECT_EQ(copy.mFacePose.mPosePoints.size(), 1u);
  EXPECT_EQ(copy.ToJson(), r.ToJson());

  FaceResult assigned;
  assigned = r;
  EXPECT_EQ(assigned.mFaceAlign.mFaceImage, r.mFaceAlign.mFaceImage);

  const Point2Df* node = &r.mFaceAlign.mLandmarks.mPoints.begin()->second;
  const Json::Value* info = &r.mAdditionalInfoSet["list"];
  FaceResult moved(std::move(r));
  EXPECT_EQ(&moved.mFaceAlign.mLandmarks.mPoints.begin()->second, node);
  EXPECT_EQ(&moved.mAdditionalInfoSet["list"], info);
  FaceResult moveAssigned;
  moveAssigned = std::move(moved);
  EXPECT_EQ(&moveAssigned.mFaceAlign.mLandmarks.mPoints.begin()->second, node);
}

// Four workers read one record at once: every const operation must give the
// same answer and write nothing (a lazily filled cache would race here).
TEST(FaceResultValue, ConcurrentReaders) {
  const FaceResult record = FullRecord();
  const Json::Value expectedJson = record.ToJson();
  Rect expectedBox;
  ASSERT_EQ(record.mFaceAlign.mLandmarks.GetFaceRect(&expectedBox, 0), 0);
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const FaceResult copy(record);
        Rect box;
        double distance = 0.0;
        std::vector<Point2Df> points;
        if (record.ToJson() != expectedJson || copy.ToJson() != expectedJson ||
            record.mFaceAlign.mLandmarks.GetFaceRect(&box, 0) != 0 || box != expectedBox ||
            record.mFaceAlign.mLandmarks.GetEyeDistance(&distance, true) != 0 ||
            record.mFaceAlign.mLandmarks.GetAllPoints(&points) != 0 || points.size() != 4) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace face
}  // namespace tavri
