#include "face/algorithm/face3d/face3d_model.h"

#include <cstdio>
#include <memory>

#include "common/config/json_config_helper.h"
#include "common/utility/byte_reader.h"
#include "common/utility/file_utility.h"
#include "common/utility/geometry.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"
#include "face/algorithm/face3d/glm.h"

namespace tavri {
namespace face {

namespace {

double ToRadians(double degrees) { return degrees * kPi / 180.0; }

// Closes the file on each way out of the scope. unique_ptr skips the deleter for a null pointer,
// so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

int Face3DNormalizerModel::LoadPoseModel(const std::string& basePath,
                                         const Face3DNormalizerParam& param, Face3DModel* out) {
  LandmarkMesh3D mesh;
  int code = mesh.LoadPickedPoints(basePath + "_picked_points.pp", param.mOrder);
  // The order z, y, x is part of the result, as rotations do not commute; LoadFullModel must use
  // the same order for the vertices. A failing step skips the ones after it.
  if (code == 0) code = mesh.RotateZ(ToRadians(param.mRotZ));
  if (code == 0) code = mesh.RotateY(ToRadians(param.mRotY));
  if (code == 0) code = mesh.RotateX(ToRadians(param.mRotX));
  if (code != 0) return code;

  std::vector<Point3Df> points;
  std::vector<cv::Point3f> pnp;
  for (const std::string& name : param.mPnpLandmarks) {
    const Point3Df p = mesh.mNamedPoints[name];  // an absent name is added as (0, 0, 0)
    points.push_back(p);
    pnp.emplace_back(float(p.x), float(p.y), float(p.z));
  }
  // Moved only after the loop, which still looks names up in this map and may add to it.
  out->mNamedPoints = std::move(mesh.mNamedPoints);
  out->mPnpPoints = std::move(points);
  // The true asks for a copy of the data. Without it the matrix would point into pnp, which is
  // destroyed on return.
  out->mPnpPointMatrix = cv::Mat(pnp, true);
  return status::kOk;
}

// Builds a local model, so *out keeps its old content when either file fails.
int Face3DNormalizerModel::LoadFullModel(const std::string& basePath,
                                         const Face3DNormalizerParam& param, Face3DModel* out) {
  Face3DModel model;
  int code = LoadPoseModel(basePath, param, &model);
  if (code != 0) return code;
  GLMmodelPtr obj;
  code = glmReadOBJ(basePath + ".obj", &obj);
  if (code != 0) return code;
  // The OBJ reader counts vertices from 1: vertex 1 sits at floats 3 to 5 of the array. The size_t
  // cast forms the offset in the wider type.
  for (int j = 1; j <= obj->numvertices; ++j) {
    const float* v = &obj->vertices[3 * size_t(j)];
    Point3Df p{v[0], v[1], v[2]};
    RotatePointZ(ToRadians(param.mRotZ), &p);
    RotatePointY(ToRadians(param.mRotY), &p);
    RotatePointX(ToRadians(param.mRotX), &p);
    model.mVertices.push_back(p);
  }
  for (const GLMtriangle& t : obj->triangles) {
    // Shifts the 1-based indexes to match mVertices, which starts at 0: 1, 2, 3 becomes 0, 1, 2.
    model.mTriangles.push_back({t.vindices[0] - 1, t.vindices[1] - 1, t.vindices[2] - 1});
  }
  *out = std::move(model);
  return status::kOk;
}

int Face3DNormalizerModel::LoadTriangles(const std::string& path) {
  // Cleared before the file is opened, so a missing file empties the list instead of keeping old
  // triangles.
  mBackgroundTriangles.clear();
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
  if (!file) return status::kOk;
  Triangle3i t;
  // A triple is stored only when all three numbers were read; "1 2 3 4 x" yields just 1, 2, 3.
  while (std::fscanf(file.get(), "%d %d %d", &t[0], &t[1], &t[2]) == 3) {
    mBackgroundTriangles.push_back(t);
  }
  return status::kOk;
}

int Face3DNormalizerModel::LoadMapping(const Face3DNormalizerParam& param,
                                       const std::string& path) {
  if (path.empty() || !FileExists(path)) {
    TAVRI_LOG(kLogWarning) << "Invalid 3d norm mapping file: " << path;
    return status::kOk;
  }
  std::string bytes;
  const int code = ReadFileToString(path, &bytes);
  if (code != 0) return code;
  // Cleared only after the file has been read, so a failed read keeps the old table too.
  mMapping.clear();
  // Each value holds crop_face_w x crop_face_h pairs of floats (8 bytes).
  const uint64_t pairs = uint64_t(param.mCropFaceW) * uint64_t(param.mCropFaceH);
  ByteReader reader(bytes);
  Triangle3i key;
  while (reader.ReadInt32(&key[0]) && reader.ReadInt32(&key[1]) && reader.ReadInt32(&key[2])) {
    // Dividing the bytes left avoids multiplying pairs by 8, which could overflow for huge crop
    // sizes, and the test comes before the allocation. A 2 x 2 crop needs 4 pairs: with 31 bytes
    // left, 31 / 8 is 3 and the loop ends.
    if (pairs > reader.Remaining() / 8) break;  // cut short: not stored
    std::vector<float> value(size_t(pairs) * 2);
    for (float& f : value) reader.ReadFloat32(&f);
    mMapping[key] = std::move(value);
  }
  return status::kOk;
}

int Face3DNormalizerModel::Load(const Face3DNormalizerParam& param, const std::string& configPath,
                                const std::string& commonPath) {
  JsonConfigHelper config;
  // An unreadable configuration is an error in pose mode as well, although only the full mode
  // takes a value, "person", from it.
  int code = config.LoadFromFile(commonPath + configPath);
  if (code != 0) return code;
  if (param.mIsPoseEstimationMode) return LoadPoseModel(param.mFace3d, param, &mMainModel);

  code = LoadFullModel(param.mFace3d, param, &mMainModel);
  if (code != 0) return code;
  std::vector<std::string> persons;
  code = CatchJsonErrors([&] { return config.GetStringArray("person", &persons); });
  if (code != 0) return code;
  mPersons.resize(persons.size());
  for (size_t i = 0; i < persons.size(); ++i) {
    // Person names get commonPath in front here, whereas param.mFace3d is used as it stands.
    code = LoadFullModel(commonPath + persons[i], param, &mPersons[i]);
    if (code != 0) return code;
  }
  code = LoadTriangles(param.mBackgroundTriangles);
  if (code == 0) code = mAverageFace.LoadFromFile(param.mAverageFace);
  if (code == 0) code = LoadMapping(param, param.mMappingFile);
  return code;
}

int Face3DNormalizerModelAdapter::Load(const std::string& config) {
  std::string commonPath, configPath;
  int code = ReadFace3DConfigPaths(config, &commonPath, &configPath);
  if (code != 0) return code;
  if (configPath.empty()) {
    TAVRI_LOG(kLogWarning) << "Face3DNormalizerModel is empty";
    return status::kOk;
  }
  Face3DNormalizerParam param;
  code = param.LoadFromFile(configPath, commonPath);
  if (code != 0) return code;
  return mModel.Load(param, configPath, commonPath);
}

}  // namespace face
}  // namespace tavri
