/*
 * Checks the enumeration name maps, the group code and face key arithmetic, and the JSON form of
 * the attribute, feature and retrieval records. Expected values are written out by hand, and the
 * maps are also compared with the generated Thrift tables. The JSON tests write a record, read it
 * back and feed in broken input, often reusing a filled object to show which fields a read resets.
 * Statuses appear as numbers: -10000 for a refused group, -10302 for a missing member and -10309
 * for a wrong type.
 */
#include "face/common/face_records.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/utility/status.h"
#include "testsupport/log_capture.h"

namespace tavri {
namespace face {
namespace {

using NameList = std::vector<std::pair<int, std::string>>;

NameList AsList(const std::map<int, std::string>& names) {
  return NameList(names.begin(), names.end());
}

// Enumeration values have gaps, with 9999 for the unknown entry of some, so each value is spelled
// out rather than counted up.
TEST(EnumerationNames, HoldEveryValueInOrder) {
  EXPECT_EQ(AsList(GetGenderNames()),
            (NameList{{0, "MALE"}, {1, "FEMALE"}, {9999, "UNKNOWN_GENDER"}}));
  EXPECT_EQ(AsList(GetAgeGroupNames()),
            (NameList{{0, "KID"}, {1, "YOUTH"}, {2, "ADULT"}, {3, "OLD"}, {4, "KID_YOUTH"},
                      {5, "YOUTH_ADULT"}, {6, "ADULT_OLD"}, {9999, "UNKNOWN_AGE"}}));
  EXPECT_EQ(AsList(GetGlassTypeNames()),
            (NameList{{0, "NO_GLASS"}, {1, "HAS_GLASS"}, {9999, "UNKNOWN"}}));
  EXPECT_EQ(AsList(GetUyghurTypeNames()),
            (NameList{{0, "NOT_UYGHUR"}, {1, "IS_UYGHUR"}, {9999, "UNKNOWN"}}));
  EXPECT_EQ(AsList(GetColorSchemeNames()),
            (NameList{{0, "COLORFUL"}, {1, "BLACK_AND_WHITE"}, {9999, "UNKNOWN"}}));
  EXPECT_EQ(AsList(GetExpressionTypeNames()),
            (NameList{{0, "NORMAL_FACE"}, {1, "OPEN_MOUTH"}, {2, "CLOSE_EYE"},
                      {3, "OPEN_MOUTH_AND_CLOSE_EYE"}}));
  EXPECT_EQ(AsList(GetFeatureVersionNames()),
            (NameList{{0, "INITIAL_PLINDO"}, {10, "PLINDO"}, {11, "TORVEK2"}, {23, "TORVEK3"}}));
  EXPECT_EQ(AsList(GetFeatureTypeNames()),
            (NameList{{1, "LBP"}, {2, "FVF"}, {4, "DEEP_LEARNING"}}));
  EXPECT_EQ(AsList(GetFaceImageTypeNames()),
            (NameList{{0, "UNKNOWN"},
                      {1, "ID_PHOTO"},
                      {2, "FANPAI_ID_PHOTO"},
                      {3, "LIKE_ID_PHOTO"},
                      {4, "XINPIAN_ID_PHOTO"},
                      {5, "WATERMARK_BANK_SMALL_SIZE"},
                      {6, "WATERMARK_BANK_MIDDLE_SIZE"},
                      {7, "WATERMARK_POLICE_SMALL_SIZE"},
                      {8, "WATERMARK_POLICE_MIDDLE_SIZE"},
                      {9, "WATERMARK_BANK_SMALL_SIZE_V1_1"},
                      {10, "WATERMARK_BANK_MIDDLE_SIZE_V1_1"},
                      {20, "VIDEO_LUREN_PHOTO"},
                      {101, "WATERMARK_AUTO"},
                      {201, "WATERMARK_BANK_SMALL_SIZE_V1_1_MERGED"},
                      {202, "WATERMARK_BANK_MIDDLE_SIZE_V1_1_MERGED"},
                      {301, "QUERY_LIKE_ID_PHOTO"},
                      {302, "QUERY_HAND_HELD_ID_CARD_PHOTO"},
                      {303, "QUERY_VTM_PHOTO"},
                      {304, "QUERY_H5_LIVENESS_PHOTO"},
                      {305, "QUERY_SDK_LIVENESS_PHOTO"},
                      {306, "QUERY_LIKE_ID_MULTI_FACE_PHOTO"}}));
}

// The maps must agree with the tables the generator built from the IDL.
TEST(EnumerationNames, AgreeWithGeneratedTables) {
  // Equal sizes plus a hit for each generated entry mean that neither map has an extra one. ASSERT
  // inside the lambda leaves the lambda only, so a mismatch in one enumeration doesn't hide the
  // others.
  auto same = [](const std::map<int, std::string>& ours,
                 const std::map<int, const char*>& generated) {
    ASSERT_EQ(ours.size(), generated.size());
    for (const auto& [value, name] : generated) {
      ASSERT_EQ(ours.count(value), 1u) << value;
      EXPECT_EQ(ours.at(value), name);
    }
  };
  same(GetFaceImageTypeNames(), _FaceImageType_VALUES_TO_NAMES);
  same(GetGenderNames(), _Gender_VALUES_TO_NAMES);
  same(GetAgeGroupNames(), _AgeGroup_VALUES_TO_NAMES);
  same(GetGlassTypeNames(), _GlassType_VALUES_TO_NAMES);
  same(GetUyghurTypeNames(), _UyghurType_VALUES_TO_NAMES);
  same(GetColorSchemeNames(), _ColorScheme_VALUES_TO_NAMES);
  same(GetExpressionTypeNames(), _ExpressionType_VALUES_TO_NAMES);
  same(GetFeatureVersionNames(), _FeatureVersion_VALUES_TO_NAMES);
  same(GetFeatureTypeNames(), _FeatureType_VALUES_TO_NAMES);
}

TEST(GeneratedRecords, DefaultsAndMemberwiseCopy) {
  RetrievalElement element;
  EXPECT_EQ(element.facePrimaryKey, 0);
  EXPECT_EQ(element.score, 0.0);
  // Partition ids default to -1, while the key and the score default to 0.
  EXPECT_EQ(element.partition.repositoryID, -1);
  EXPECT_EQ(element.partition.partitionID, -1);
  EXPECT_FALSE(element.__isset.facePrimaryKey);
  EXPECT_FALSE(element.faceMeta.__isset.personId);
  RecognitionFeature feature;
  EXPECT_FALSE(feature.isEnabled);
  EXPECT_EQ(feature.gender, 0);
  EXPECT_EQ(feature.glass, 0);

  element.faceMeta.personId = "p7";
  // Assigning a Thrift field directly doesn't touch its __isset flag, so the test sets it by hand
  // and then checks that the copy carries both.
  element.faceMeta.__isset.personId = true;
  element.faceMeta.faceRect.width = 12;
  RetrievalElement copy(element);
  EXPECT_EQ(copy.faceMeta.personId, "p7");
  EXPECT_TRUE(copy.faceMeta.__isset.personId);
  EXPECT_EQ(copy.faceMeta.faceRect.width, 12);
}

// expectedCode counts just for rows with status 0; the failing rows expect the code to be left
// alone.
struct GroupCodeCase {
  int groupId;
  int expectedStatus;
  int expectedCode;
};

TEST(GroupCode, Table) {
  // The rows sit on both sides of the open limits 1850 and 2150. 2149 gives 299 / 5 + 1 = 60, the
  // largest low part; 21851 gives 1 + 64 * 2 = 129. 29999 passes the outer limit but fails on its
  // remainder 9999, and 11850 shows that the limits apply to the remainder, not to the id.
  const GroupCodeCase cases[] = {
      {0, 0, 0},          {1851, 0, 1},       {2149, 0, 60},      {1855, 0, 2},
      {12000, 0, 95},     {21851, 0, 129},    {29999, -10000, 0}, {1850, -10000, 0},
      {2150, -10000, 0},  {30000, -10000, 0}, {9999, -10000, 0},  {-1, -10000, 0},
      {11850, -10000, 0},
  };
  for (const GroupCodeCase& c : cases) {
    test::LogCapture log;
    // No row expects 0xAB, so finding it afterwards proves that nothing was written.
    uint8_t code = 0xAB;
    EXPECT_EQ(GetGroupCode(c.groupId, &code), c.expectedStatus) << c.groupId;
    if (c.expectedStatus == 0) {
      EXPECT_EQ(code, c.expectedCode) << c.groupId;
    } else {
      EXPECT_EQ(code, 0xAB) << "code written for " << c.groupId;
      EXPECT_TRUE(log.Contains("Invalid groupId: " + std::to_string(c.groupId)));
    }
  }
}

TEST(FacePrimaryKey, BitLayout) {
  const uint64_t low36 = 0xABCDE1234ull;               // bits 0-35
  const uint64_t group = 12000;                        // bits 36-51
  const uint64_t high12 = 0xFEDull;                    // bits 52-63
  const uint64_t imageId = low36 | (group << 36) | (high12 << 52);
  int64_t key = 0;
  // The face id is wider than a byte: of 0x1203 only 0x03 may reach the key, without spilling into
  // the image bits.
  ASSERT_EQ(MakeFacePrimaryKey(imageId, 0x1203, &key), 0);
  const uint64_t bits = static_cast<uint64_t>(key);
  EXPECT_EQ(bits & 0xFF, 0x03u);
  EXPECT_EQ((bits >> 8) & ((1ull << 36) - 1), low36);
  EXPECT_EQ((bits >> 44) & 0xFF, 95u);
  EXPECT_EQ(bits >> 52, high12);
  EXPECT_LT(key, 0);  // the top bit of the image id is the sign of the key

  test::LogCapture log;
  key = 42;
  // 30000 fits the 16-bit group field but is over the limit; the key has to keep its 42.
  EXPECT_EQ(MakeFacePrimaryKey(uint64_t{30000} << 36, 1, &key), -10000);
  EXPECT_EQ(key, 42);
}

TEST(AttributeResultJson, RoundTripAndMissingMembers) {
  AttributeClassificationResult in;
  in.attributeName = "left_eye_close";
  in.isPositive = true;
  in.confidence = 0.75;
  Json::Value json;
  ASSERT_EQ(ToJson(in, json), 0);
  EXPECT_EQ(json["attr_name"], "left_eye_close");
  EXPECT_EQ(json["is_positive"], true);
  EXPECT_EQ(json["confidence"], 0.75);

  AttributeClassificationResult out;
  ASSERT_EQ(FromJson(json, &out), 0);
  EXPECT_EQ(out.attributeName, "left_eye_close");
  EXPECT_TRUE(out.isPositive);
  EXPECT_EQ(out.confidence, 0.75);

  // out still holds the values of the round trip, so empty results show that missing members reset
  // their fields.
  ASSERT_EQ(FromJson(Json::Value(Json::objectValue), &out), 0);
  EXPECT_EQ(out.attributeName, "");
  EXPECT_FALSE(out.isPositive);
  EXPECT_EQ(out.confidence, 0.0);

  Json::Value bad;
  bad["confidence"] = "high";
  EXPECT_EQ(FromJson(bad, &out), -10309);
}

TEST(RecognitionFeatureJson, WritesNoFeatureValues) {
  test::LogCapture log;
  RecognitionFeature feature;
  feature.isEnabled = true;
  feature.featureList = {{1.0, 2.0}};
  feature.version = 23;
  feature.gender = 1;
  feature.glass = 0;
  Json::Value json;
  ASSERT_EQ(ToJson(feature, json), 0);
  EXPECT_TRUE(log.Contains("Failed to serialize feature: NO BOOST"));
  EXPECT_EQ(json.getMemberNames(),
            (std::vector<std::string>{"enabled", "feature_gender", "feature_glass",
                                      "feature_version"}));
  EXPECT_EQ(json["feature_version"], 23);

  Json::Value disabled;
  ASSERT_EQ(ToJson(RecognitionFeature(), disabled), 0);
  EXPECT_EQ(disabled.getMemberNames(), std::vector<std::string>{"enabled"});
}

TEST(RecognitionFeatureJson, Reading) {
  test::LogCapture log;
  RecognitionFeature feature;
  Json::Value json;
  json["enabled"] = true;
  json["feature_version"] = 11;
  ASSERT_EQ(FromJson(json, &feature), 0);
  EXPECT_TRUE(log.Contains("Failed to deserialize feature: NO BOOST"));
  EXPECT_TRUE(feature.isEnabled);
  EXPECT_EQ(feature.version, 11);
  // Absent gender and glass fall back to the unknown value, 9999, unlike the default 0 of a new
  // record.
  EXPECT_EQ(feature.gender, 9999);
  EXPECT_EQ(feature.glass, 9999);

  EXPECT_EQ(FromJson(Json::Value(Json::objectValue), &feature), -10302);
  // A wrong type fails the read even for a member that may be absent.
  json["feature_gender"] = Json::Value(Json::arrayValue);
  EXPECT_EQ(FromJson(json, &feature), -10309);
}

TEST(RetrievalJson, ElementKeyFromImageAndFaceId) {
  // Group 12000 sits in bits 36 to 51 and 5 in the low bits, so the key should show code 95, image
  // bits 5 and face 3 in their own fields.
  const uint64_t imageId = (uint64_t{12000} << 36) | 0x5;
  Json::Value json;
  json["image_id"] = Json::UInt64(imageId);
  json["face_id"] = 3;
  json["person_id"] = "p1";
  json["score"] = 0.5;
  RetrievalElement element;
  ASSERT_EQ(FromJson(json, &element), 0);
  const uint64_t key = static_cast<uint64_t>(element.facePrimaryKey);
  EXPECT_EQ((key >> 44) & 0xFF, 95u);
  EXPECT_EQ(key & 0xFF, 3u);
  EXPECT_EQ((key >> 8) & 0xFF, 5u);
  EXPECT_EQ(element.faceMeta.personId, "p1");
  EXPECT_EQ(element.score, 0.5);

  // An explicit key wins over the image id.
  json["face_primary_key"] = Json::Int64(-77);
  // A negative key goes through reading and writing unchanged; both ids are still in the object
  // but are not looked at.
  ASSERT_EQ(FromJson(json, &element), 0);
  EXPECT_EQ(element.facePrimaryKey, -77);

  Json::Value written;
  ASSERT_EQ(ToJson(element, written), 0);
  EXPECT_EQ(written["face_primary_key"].asInt64(), -77);
  EXPECT_EQ(written["person_id"], "p1");
  EXPECT_EQ(written["score"], 0.5);
}

TEST(RetrievalJson, ElementErrors) {
  test::LogCapture log;
  Json::Value base;
  base["person_id"] = "p";
  base["score"] = 1.0;
  RetrievalElement element;

  Json::Value noFace = base;
  noFace["image_id"] = 1;
  EXPECT_EQ(FromJson(noFace, &element), -10302);

  Json::Value badGroup = base;
  // Both ids are present and readable here, so the refusal comes from the group code: 9999 is
  // neither 0 nor has a remainder between 1850 and 2150.
  badGroup["image_id"] = Json::UInt64(uint64_t{9999} << 36);
  badGroup["face_id"] = 0;
  EXPECT_EQ(FromJson(badGroup, &element), -10000);

  Json::Value noScore = base;
  noScore.removeMember("score");
  // An explicit key takes the ids out of play, leaving score as the sole missing member.
  noScore["face_primary_key"] = 1;
  EXPECT_EQ(FromJson(noScore, &element), -10302);

  Json::Value badKey = base;
  // The presence of the key picks the branch, so a bad one is an error rather than a reason to try
  // the ids.
  badKey["face_primary_key"] = "one";
  EXPECT_EQ(FromJson(badKey, &element), -10309);

  Json::Value negativeImage = base;
  // The unsigned image id can't hold -5, so it counts as a wrong type and isn't wrapped to a large
  // value.
  negativeImage["image_id"] = -5;
  negativeImage["face_id"] = 0;
  EXPECT_EQ(FromJson(negativeImage, &element), -10309);
}

TEST(RetrievalJson, Results) {
  RetrievalResults results;
  results.isEnabled = true;
  Json::Value json;
  ASSERT_EQ(ToJson(results, json), 0);
  // An enabled result with no elements writes an empty array, not null or a missing member.
  ASSERT_TRUE(json["retrieval_elements"].isArray());
  EXPECT_EQ(json["retrieval_elements"].size(), 0u);

  results.elements.resize(2);
  results.elements[0].faceMeta.personId = "a";
  results.elements[1].faceMeta.personId = "b";
  results.elements[1].score = 0.25;
  json = Json::Value();
  ASSERT_EQ(ToJson(results, json), 0);
  RetrievalResults back;
  ASSERT_EQ(FromJson(json, &back), 0);
  ASSERT_EQ(back.elements.size(), 2u);
  EXPECT_EQ(back.elements[0].faceMeta.personId, "a");
  EXPECT_EQ(back.elements[1].faceMeta.personId, "b");
  EXPECT_EQ(back.elements[1].score, 0.25);

  // Enabled without elements empties the list.
  Json::Value bare;
  bare["enabled"] = true;
  // back still has two elements from the round trip, so an empty list shows they were removed.
  ASSERT_EQ(FromJson(bare, &back), 0);
  EXPECT_TRUE(back.elements.empty());

  Json::Value disabled;
  ASSERT_EQ(ToJson(RetrievalResults(), disabled), 0);
  EXPECT_EQ(disabled.getMemberNames(), std::vector<std::string>{"enabled"});

  EXPECT_EQ(FromJson(Json::Value(Json::objectValue), &back), -10302);
  bare["retrieval_elements"] = 3;
  EXPECT_EQ(FromJson(bare, &back), -10309);
  bare["retrieval_elements"] = Json::Value(Json::arrayValue);
  // The list itself is fine, but its empty object has neither a key nor ids, so the element's
  // status becomes that of the whole read.
  bare["retrieval_elements"].append(Json::Value(Json::objectValue));
  EXPECT_EQ(FromJson(bare, &back), -10302);
}

}  // namespace
}  // namespace face
}  // namespace tavri
