// The named 2-D landmarks of one face. Every landmark name has a fixed id
// between 1 and 151 (GetFacialLandmarkName); shape regressors deliver their
// points in the order of a configured id list.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/config/json_text_writer.h"
#include "common/utility/geometry.h"

namespace tavri {
namespace face {

constexpr int kFacialLandmarkCount = 151;

// 0 and 151: "unknown_facial_landmark"; 1..150 the name table; any other id
// "non_facial_landmark".
const std::string& GetFacialLandmarkName(int id);

// The 42 mirror pairs (left and right are the subject's), in table order.
const std::vector<std::pair<std::string, std::string>>& GetFacialLandmarkFlipPairs();

// A plain value. Const operations never write, so one set may be read by
// several threads at once.
class FacialLandmarks {
 public:
  FacialLandmarks();

  // Points by name or id. -3403 and out = (0, 0) when absent.
  int GetPoint(const std::string& name, Point2Df* out) const;
  int GetPoint(int id, Point2Df* out) const;
  // Inserts or replaces; marks the point list stale. Always 0.
  int SetPoint(const std::string& name, const Point2Df& point);
  int SetPoint(int id, const Point2Df& point);
  // Point i under id mLandmarkIds[i]; -10000 and nothing stored when the
  // lengths differ.
  int SetPoints(const std::vector<Point2Df>& points);
  // The points of names, in order; at the first absent name out is emptied,
  // the name printed on standard output and -3403 returned.
  int GetPoints(const std::vector<std::string>& names, std::vector<Point2Df>* out) const;
  // Every point / name, in name order.
  int GetAllPoints(std::vector<Point2Df>* out) const;
  int GetNames(std::vector<std::string>* out) const;
  size_t GetPointCount() const { return mPoints.size(); }
  // Removes the point and its type (the point list is left as it is).
  int RemovePoint(const std::string& name);
  // Removes every point and type; the point list, face type, face box and
  // id list stay.
  int Clear();
  // mPointList := the points in name order.
  int UpdatePointList();

  // mLandmarkIds := config["landmarks"]; -10000 when there is no such member.
  int LoadLandmarkIds(const Json::Value& config);
  int GetLandmarkIds(std::vector<int>* out) const;

  // Subtracts origin from every point and every point-list entry.
  int ShiftOrigin(const Point2Df& origin);
  // Rotates every point by angle radians about (cx, cy).
  int Rotate(double angle, double cx, double cy);
  // Mirrors the points and the face box at an image of imageWidth columns
  // and swaps the names of the mirror pairs.
  int FlipHorizontally(double imageWidth);

  // Square face box from the eye and mouth points, modes 0..5; any other
  // mode leaves out unchanged. -3403 when a needed point is absent.
  int GetFaceRect(Rect* out, int mode) const;
  // Eye distance, or with eyeToMouth the eye-to-mouth height (tilt removed)
  // times 0.9346. -3403 when a needed point is absent.
  int GetEyeDistance(double* out, bool eyeToMouth) const;

  // {"faceType", <name>: {"x", "y", "score", ["type"]}..., "face_rect"}.
  int ToJson(Json::Value& out) const;
  // The text of ToJson, written without building it.
  void WriteJson(JsonTextWriter* writer) const;
  // Adds the named points of json to the set. 10000 for a set marked "skip"
  // or one without any landmark; -10309 for a value of the wrong type.
  int FromJson(const Json::Value& json);
  // -10004 for an empty path or a file that cannot be opened.
  int LoadFromFile(const std::string& path);

  std::vector<int> mLandmarkIds;
  std::map<std::string, Point2Df> mPoints;
  std::map<std::string, int> mPointTypes;
  std::vector<Point2Df> mPointList;
  bool mPointListDirty = false;
  std::string mDescription;
  std::string mFilePath;
  std::array<Point2Df, kFacialLandmarkCount + 1> mPointsById;
  std::string mFaceType;
  Rect mFaceRect;
  std::map<std::string, int> mExtraTypes;
};

}  // namespace face
}  // namespace tavri
