// Retrieval records and attribute enumerations of the face data model.
// The C++ types are generated at build time (thrift --gen cpp).

namespace cpp tavri.face

enum FaceImageType {
  UNKNOWN = 0,
  ID_PHOTO = 1,
  FANPAI_ID_PHOTO = 2,
  LIKE_ID_PHOTO = 3,
  XINPIAN_ID_PHOTO = 4,
  WATERMARK_BANK_SMALL_SIZE = 5,
  WATERMARK_BANK_MIDDLE_SIZE = 6,
  WATERMARK_POLICE_SMALL_SIZE = 7,
  WATERMARK_POLICE_MIDDLE_SIZE = 8,
  WATERMARK_BANK_SMALL_SIZE_V1_1 = 9,
  WATERMARK_BANK_MIDDLE_SIZE_V1_1 = 10,
  VIDEO_LUREN_PHOTO = 20,
  WATERMARK_AUTO = 101,
  WATERMARK_BANK_SMALL_SIZE_V1_1_MERGED = 201,
  WATERMARK_BANK_MIDDLE_SIZE_V1_1_MERGED = 202,
  QUERY_LIKE_ID_PHOTO = 301,
  QUERY_HAND_HELD_ID_CARD_PHOTO = 302,
  QUERY_VTM_PHOTO = 303,
  QUERY_H5_LIVENESS_PHOTO = 304,
  QUERY_SDK_LIVENESS_PHOTO = 305,
  QUERY_LIKE_ID_MULTI_FACE_PHOTO = 306
}

enum Gender {
  MALE = 0,
  FEMALE = 1,
  UNKNOWN_GENDER = 9999
}

enum AgeGroup {
  KID = 0,
  YOUTH = 1,
  ADULT = 2,
  OLD = 3,
  KID_YOUTH = 4,
  YOUTH_ADULT = 5,
  ADULT_OLD = 6,
  UNKNOWN_AGE = 9999
}

enum GlassType {
  NO_GLASS = 0,
  HAS_GLASS = 1,
  UNKNOWN = 9999
}

enum UyghurType {
  NOT_UYGHUR = 0,
  IS_UYGHUR = 1,
  UNKNOWN = 9999
}

enum ColorScheme {
  COLORFUL = 0,
  BLACK_AND_WHITE = 1,
  UNKNOWN = 9999
}

enum ExpressionType {
  NORMAL_FACE = 0,
  OPEN_MOUTH = 1,
  CLOSE_EYE = 2,
  OPEN_MOUTH_AND_CLOSE_EYE = 3
}

enum FeatureVersion {
  INITIAL_PLINDO = 0,
  PLINDO = 10,
  TORVEK2 = 11,
  TORVEK3 = 23
}

enum FeatureType {
  LBP = 1,
  FVF = 2,
  DEEP_LEARNING = 4
}

// The output of one attribute classifier.
struct AttributeClassificationResult {
  1: string attributeName,
  2: bool isPositive,
  3: double confidence
}

struct CompressedRecognitionFeature {
  1: list<i16> featureIn16Bit,
  2: list<i8> featureIn8Bit
}

struct RecognitionFeature {
  1: bool isEnabled,
  2: bool isByteFeature,
  3: bool isCompressedFeature,
  4: list<list<i8>> featureListInByte,
  5: list<list<double>> featureList,
  6: CompressedRecognitionFeature compressedFeature,
  7: list<i32> annIndexList,
  8: i32 gender,           // a Gender
  9: i32 glass,            // a GlassType
  10: i32 version,         // a FeatureVersion
  11: i32 faceImageType    // a FaceImageType
}

struct Rect2D_t {
  1: i32 x,
  2: i32 y,
  3: i32 width,
  4: i32 height
}

struct FaceMeta {
  1: i64 faceImageId,
  2: string faceImageUri,
  3: i32 cameraId,
  4: i32 reserved1,
  5: i64 timestamp,
  6: string region,
  7: i32 bornYear,
  8: i32 reserved2,
  9: i32 reserved3,
  10: i32 reserved4,
  11: string externalId,
  12: string externalUri,
  13: string pictureId,
  14: string pictureUri,
  15: string personId,
  16: bool isDeleted,
  17: i64 trackId,
  18: Rect2D_t faceRect,
  19: string pictureMD5,
  20: string originPictureUri,
  21: bool lowQuality
}

struct PartitionKey {
  1: i32 repositoryID = -1,
  2: i32 partitionID = -1
}

struct RetrievalElement {
  1: i64 facePrimaryKey,
  2: FaceMeta faceMeta,
  3: double score,
  4: PartitionKey partition,
  5: i32 repositoryType
}

struct RetrievalResults {
  1: bool isEnabled,
  2: list<RetrievalElement> elements,
  3: list<i32> retrievedNodes,
  4: list<i32> totalNodes
}
