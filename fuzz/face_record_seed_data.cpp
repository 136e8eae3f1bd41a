// Face records written by the data model itself: a record with every part
// enabled, its landmark sets, and older flat records of each version. The
// first byte chooses the reader of face_record_fuzzer (0 FaceResult, 1
// FacialLandmarks); legacy_face_record_fuzzer takes the older texts as they are.
#include "common/config/json_config_helper.h"
#include "face/common/face_result.h"
#include "face/common/facial_landmarks.h"
#include "fuzz/face_record_seed_data.h"
#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {
namespace {

// Produces record texts in two ways: current ones by filling the data model and serialising it
// through Compact, older ones from a handwritten flat template. LegacyRecordTexts returns bare
// JSON so that both harnesses can use it, and FaceRecordSeeds puts the form byte in front.
std::string Compact(const Json::Value& json) {
  JsonConfigHelper helper;
  helper.SetRoot(json);
  return helper.ToCompactString();
}

// Ids run from 1 to count, and both coordinates follow from the id: offset 0.5 and id 3 give (3.5,
// -1.0). The rectangle starts at a negative x, so signed positions are covered too.
// UpdatePointList comes last, once all points are set.
face::FacialLandmarks Landmarks(double offset, int count) {
  face::FacialLandmarks set;
  for (int id = 1; id <= count; ++id) set.SetPoint(id, Point2Df{offset + id, offset - id * 0.5});
  set.mFaceType = "front";
  set.mFaceRect = Rect(-3, 4, 50, 60);
  set.UpdatePointList();
  return set;
}

}  // namespace

std::vector<std::string> LegacyRecordTexts() {
  std::vector<std::string> texts;
  // The version is spliced in without quotes, so it reads as a JSON number, not a string. The
  // frame_id in the template exceeds 32 bits and the track_id is negative.
  for (const char* version : {"0.1", "0.2", "0.3", "0.5"}) {
    texts.push_back(std::string(R"({"version": )") + version + R"(, "person_id": "p9",
        "img_src_path": "/src.png", "img_nor_path": "/nor.png",
        "face_rect_det": {"x": 10, "y": 20, "w": 30, "h": 40}, "det_score": 0.5,
        "landmark": {"left_eye_center": {"x": 1, "y": 2}, "mouth_left": {"x": 3, "y": 4}},
        "norm_landmark": {"left_eye_center": {"x": 5, "y": 6}},
        "align_confidence": 0.25, "age": "year_1990", "gender": "male", "glass": "glass",
        "front_hair": "short_front_hair", "rotx": 1.5, "roty": -2.5, "rotz": 3.5,
        "rec_ids": ["p1"], "rec_img_paths": ["/r.png"], "rec_scores": [0.75],
        "frame_id": 12345678901, "track_id": -4, "frame_time": {"second": 1700000000, "frame": 7}})");
  }
  return texts;
}

std::vector<Seed> FaceRecordSeeds() {
  face::FaceResult r;
  r.mFaceDet.mEnabled = true;
  r.mFaceDet.mDetRect = Rect(10, 20, 200, 200);
  r.mFaceDet.mDetScore = 0.9;
  r.mFacePose.mEnabled = true;
  r.mFacePose.mAngleX = 1.0;
  r.mFacePose.mPoseLandmarks = Landmarks(1, 5);
  r.mFaceAlign.mEnabled = true;
  r.mFaceAlign.mLandmarks = Landmarks(0, 21);
  r.mFaceNorm.mEnabled = true;
  // Fills only the first half of the pair, the landmarks; the second keeps its default.
  r.mFaceNorm.mNormalizedFaces[face::NormalizationType::k3d].first = Landmarks(2, 3);
  r.mFaceAttr.mEnabled = true;
  // The second attribute is not valid UTF-8, because 0xD6 opens a two-byte sequence that 0xD0
  // cannot continue. It takes raw bytes through the JSON writer and reader.
  r.mFaceAttr.mAttrList = {"smile", "\xd6\xd0"};
  r.mFrameTime.second = 1700000000;
  r.mPersonId = "person";
  r.mImgSrcPath = "/data/frames/\xc4\xa3.jpg";
  r.mAdditionalInfoSet["eye_open_result"]["confidence"] = 0.75;

  Json::Value landmarks;
  Landmarks(0.5, 30).ToJson(landmarks);
  // The form byte is built with std::string(1, '\0') because a "\0" literal converted to
  // std::string would be empty, and the reader would then take the opening brace as its form byte.
  std::vector<Seed> seeds = {
      {"face_result", std::string(1, '\0') + Compact(r.ToJson())},
      {"face_result_empty", std::string(1, '\0') + Compact(face::FaceResult().ToJson())},
      {"landmarks", std::string(1, '\1') + Compact(landmarks)},
  };
  const std::vector<std::string> legacy = LegacyRecordTexts();
  for (size_t i = 0; i < legacy.size(); ++i) {
    // The suffix is the position in the version list, so legacy_0 is version 0.1 and legacy_3 is
    // version 0.5.
    seeds.push_back({"legacy_" + std::to_string(i), std::string(1, '\0') + legacy[i]});
  }
  return seeds;
}

}  // namespace fuzz
}  // namespace tavri
