// The 3-D face models of the head-pose estimator: the rigid landmark model of
// the pose fit and, in full mode, the face meshes, background triangles,
// average face and mapping table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/config/model.h"
#include "face/algorithm/face3d/face3d_param.h"
#include "face/algorithm/face3d/landmark_mesh_3d.h"
#include "face/common/facial_landmarks.h"

namespace tavri {
namespace face {

using Triangle3i = std::array<int32_t, 3>;

struct Face3DModel {
  std::map<std::string, Point3Df> mNamedPoints;
  std::vector<Point3Df> mPnpPoints;  // the "pnp_landmarks" points, in order
  cv::Mat mPnpPointMatrix;           // the same as single-precision cv::Point3f, N x 1
  std::vector<Point3Df> mVertices;   // full mode: the OBJ vertices, rotated
  std::vector<Triangle3i> mTriangles;  // full mode: 0-based vertex indexes
};

class Face3DNormalizerModel {
 public:
  // Reloads the configuration file commonPath + configPath (its code), then
  // the pose model ("is_pose_estimation_mode") or the full model set.
  int Load(const Face3DNormalizerParam& param, const std::string& configPath,
           const std::string& commonPath);

  // The picked points of basePath + "_picked_points.pp", rotated about z, y
  // and x by "rot_z", "rot_y" and "rot_x", and the "pnp_landmarks" points
  // (an absent name gives (0, 0, 0), added to the named points). -10009 when
  // the picked points cannot be read.
  static int LoadPoseModel(const std::string& basePath, const Face3DNormalizerParam& param,
                           Face3DModel* out);
  // The pose model and the mesh of basePath + ".obj" (codes of glmReadOBJ).
  static int LoadFullModel(const std::string& basePath, const Face3DNormalizerParam& param,
                           Face3DModel* out);
  // Whitespace-separated integer triples until a read fails; a file that
  // cannot be opened gives an empty list. 0.
  int LoadTriangles(const std::string& path);
  // Records of three int32 keys and crop_face_w x crop_face_h x 2 float32
  // values; a record cut short by the end of the file is not stored. An empty
  // or missing path is a warning and leaves the table untouched.
  int LoadMapping(const Face3DNormalizerParam& param, const std::string& path);

  // Nothing was loaded: the main model has no points.
  bool IsEmpty() const {
    return mMainModel.mNamedPoints.empty() && mMainModel.mPnpPoints.empty();
  }

  std::map<Triangle3i, std::vector<float>> mMapping;
  FacialLandmarks mAverageFace;
  std::vector<Face3DModel> mPersons;
  Face3DModel mMainModel;
  std::vector<Triangle3i> mBackgroundTriangles;
};

class Face3DNormalizerModelAdapter : public LeafModel {
 public:
  // "common_path" and "config_path" (required strings); an empty
  // "config_path" leaves the model empty (a warning, 0).
  int Load(const std::string& config) override;

  Face3DNormalizerModel mModel;
};

}  // namespace face
}  // namespace tavri
