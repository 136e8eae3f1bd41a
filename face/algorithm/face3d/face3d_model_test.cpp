/*
 * Checks model loading against small files written to a temporary folder. PoseModelTest and
 * FullModelTest go through the adapter, from configuration text to the loaded members, for the
 * landmark-only and the full mode. The remaining tests call LoadTriangles and LoadMapping directly
 * on a bare model, to pin down where parsing stops and when old content is cleared or kept.
 * Expected codes are written as plain numbers, so a changed status value shows up here.
 */
#include "face/algorithm/face3d/face3d_model.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config/json_config_helper.h"
#include "testsupport/face3d_writer.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using test::NamedPoint3;

// The coordinates differ from point to point, so a mixed-up order in the gathered points is
// noticed.
const std::vector<NamedPoint3> kPoints = {
    {"chin", 0, -100, -2}, {"nose_center", 0, -40, 20}, {"mouth_left", -25, -70, -4}};

// Loads a pose model from kPoints. The name "absent" stands between two known ones in the pnp
// list, so dropping it instead of filling it in would shift "chin" to another index.
class PoseModelTest : public ::testing::Test {
 protected:
  // The members of changes are put into the configuration the helper writes; a null value leaves
  // it at the helper's settings.
  int Load(const Json::Value& changes) {
    const std::string text =
        test::WritePoseModel(mDir.Path(), kPoints, {"nose_center", "absent", "chin"}, changes);
    return mAdapter.Load(text);
  }

  test::TempDir mDir;
  Face3DNormalizerModelAdapter mAdapter;
};

TEST_F(PoseModelTest, GathersThePnpPointsInOrderAndAddsAbsentNamesAtTheOrigin) {
  ASSERT_EQ(Load(Json::Value()), 0);
  const Face3DModel& m = mAdapter.mModel.mMainModel;
  ASSERT_EQ(m.mPnpPoints.size(), 3u);
  EXPECT_EQ(m.mPnpPoints[0].z, 20.0);
  EXPECT_EQ(m.mPnpPoints[1].x, 0.0);
  EXPECT_EQ(m.mPnpPoints[1].y, 0.0);
  EXPECT_EQ(m.mPnpPoints[1].z, 0.0);
  EXPECT_EQ(m.mPnpPoints[2].y, -100.0);
  // The three picked points and the one added by looking up "absent".
  EXPECT_EQ(m.mNamedPoints.size(), 4u);
  EXPECT_EQ(m.mNamedPoints.count("absent"), 1u);
  ASSERT_EQ(m.mPnpPointMatrix.total(), 3u);
  ASSERT_EQ(m.mPnpPointMatrix.type(), CV_32FC3);
  // Index 2 is "chin", the third pnp name, although it comes first in kPoints.
  EXPECT_EQ(m.mPnpPointMatrix.at<cv::Point3f>(2), cv::Point3f(0, -100, -2));
  EXPECT_TRUE(m.mVertices.empty());
  EXPECT_TRUE(mAdapter.mModel.mBackgroundTriangles.empty());  // pose mode reads no more
}

// Uses single points whose result depends on the order of the rotations.
TEST_F(PoseModelTest, RotatesAboutZThenYThenX) {
  struct Case {
    const char* what;
    double rotX, rotY, rotZ;
    NamedPoint3 in;
    double x, y, z, tolerance;
  };
  // In the second case y 90 takes (1, 0, 0) to (0, 0, -1) and x 90 then gives (0, 1, 0); with x
  // first the result would be (0, 0, -1). In the third, z 90 gives (0, 1, 0), which y leaves
  // alone; with y first it would also end at (0, 0, -1). The last angle is about 8.7e-7 rad, and
  // its tolerance of 0 demands that the point is not moved at all, where a real turn would shift x
  // by about 1.7e-7.
  const std::vector<Case> cases = {
      {"rot_x 180", 180, 0, 0, {"p", 1.25, -3.5, 7.75}, 1.25, 3.5, -7.75, 1e-12},
      {"x 90 after y 90", 90, 90, 0, {"p", 1, 0, 0}, 0, 1, 0, 1e-15},
      {"y 90 after z 90", 0, 90, 90, {"p", 1, 0, 0}, 0, 1, 0, 1e-15},
      {"rot_z below 1e-6 rad", 0, 0, 0.00005, {"p", 0.1, 0.2, 0.3}, 0.1, 0.2, 0.3, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value changes(Json::objectValue);
    changes["rot_x"] = c.rotX;
    changes["rot_y"] = c.rotY;
    changes["rot_z"] = c.rotZ;
    const std::string text = test::WritePoseModel(mDir.Path(), {c.in}, {"p"}, changes);
    // A fresh adapter each round, so that no points of the previous case can satisfy the checks.
    Face3DNormalizerModelAdapter adapter;
    ASSERT_EQ(adapter.Load(text), 0);
    const Point3Df& p = adapter.mModel.mMainModel.mPnpPoints.at(0);
    EXPECT_NEAR(p.x, c.x, c.tolerance);
    EXPECT_NEAR(p.y, c.y, c.tolerance);
    EXPECT_NEAR(p.z, c.z, c.tolerance);
  }
}

// The codes tell the failing step apart: picked points that cannot be read, a configuration file
// that is absent, a "config_path" that is missing, and one that is not a string.
TEST_F(PoseModelTest, LoadFailuresGiveTheirCodes) {
  Json::Value missingBase(Json::objectValue);
  missingBase["Face3d"] = "nothing";
  EXPECT_EQ(Load(missingBase), -10009);
  Face3DNormalizerModelAdapter adapter;
  EXPECT_EQ(adapter.Load(test::AdapterText(mDir.Path(), "absent.json")), -10012);
  EXPECT_EQ(adapter.Load(R"({"common_path": "/"})"), -10302);
  EXPECT_EQ(adapter.Load(R"({"common_path": "/", "config_path": {}})"), -10309);
}

// The full model set: main mesh, one person, background triangles, average
// face and mapping.
class FullModelTest : public ::testing::Test {
 protected:
  // Writes the whole file set and rebuilds mConfig from scratch, so a test may call it again to
  // undo its own changes.
  void SetUp() override {
    test::WritePickedPoints(mDir.File("face_picked_points.pp"), kPoints);
    test::WritePickedPoints(mDir.File("person_a_picked_points.pp"), kPoints);
    std::map<std::string, std::string> order;
    // Maps each name to itself, so the picked points keep their names.
    for (const NamedPoint3& p : kPoints) order[p.name] = p.name;
    test::WriteOrderFile(mDir.File("order.json"), order);
    test::WriteSmallObj(mDir.Path(), "face");
    test::WriteSmallObj(mDir.Path(), "person_a");
    // The negative and the large index show that the values are taken over without a range check.
    test::WriteTriangles(mDir.File("triangles.txt"), {{1, 2, 3}, {-4, 5, 600}});
    mDir.Write("average_face.json", R"({"chin": {"x": 50, "y": 110}})");
    // One whole record: three key integers and eight floats, which are four pairs.
    test::MappingRecord record{{1, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8}};
    mDir.Write("mapping.bin", test::MappingBytes({record}));
    mConfig = test::Face3DParamJson({"chin", "nose_center"}, false);
    // Negates y and z, which makes the rotation visible in the mesh and in the landmarks.
    mConfig["rot_x"] = 180.0;
    mConfig["person"] = Json::Value(Json::arrayValue);
    mConfig["person"].append("person_a");
  }
  int Load() {
    test::WriteJson(mDir.File("config.json"), mConfig);
    // Only the load runs between the two calls. Each capture has to be fetched before the next one
    // starts, as googletest allows one stderr capture at a time.
    CaptureStderr();
    const int code = mAdapter.Load(test::AdapterText(mDir.Path()));
    mStderr = GetCapturedStderr();
    return code;
  }

  test::TempDir mDir;
  Json::Value mConfig;
  Face3DNormalizerModelAdapter mAdapter;
  std::string mStderr;
};

TEST_F(FullModelTest, LoadsEveryFileOfTheSet) {
  ASSERT_EQ(Load(), 0);
  const Face3DNormalizerModel& model = mAdapter.mModel;
  const Face3DModel& main = model.mMainModel;
  ASSERT_EQ(main.mVertices.size(), 6u);
  // Vertex 5 of the OBJ, (0.5, 1.5, 0.25), turned by rot_x 180.
  EXPECT_NEAR(main.mVertices[4].x, 0.5, 1e-12);
  EXPECT_NEAR(main.mVertices[4].y, -1.5, 1e-12);
  EXPECT_NEAR(main.mVertices[4].z, -0.25, 1e-12);
  ASSERT_EQ(main.mTriangles.size(), 7u);
  EXPECT_EQ(main.mTriangles[0], (Triangle3i{0, 1, 2}));
  // The pentagon, 0-based.
  EXPECT_EQ(main.mTriangles[4], (Triangle3i{0, 1, 2}));
  // A polygon becomes a fan around its first corner, n - 2 triangles for n corners: the five
  // corners here give three triangles, all starting at 0.
  EXPECT_EQ(main.mTriangles[5], (Triangle3i{0, 2, 3}));
  EXPECT_EQ(main.mTriangles[6], (Triangle3i{0, 3, 4}));
  ASSERT_EQ(main.mPnpPoints.size(), 2u);
  // The chin was picked at y = -100; the half turn about x makes it 100, the same rotation as for
  // the vertices above.
  EXPECT_NEAR(main.mPnpPoints[0].y, 100.0, 1e-12);

  ASSERT_EQ(model.mPersons.size(), 1u);
  EXPECT_EQ(model.mPersons[0].mVertices.size(), 6u);
  EXPECT_EQ(model.mPersons[0].mTriangles.size(), 7u);
  EXPECT_EQ(model.mBackgroundTriangles,
            (std::vector<Triangle3i>{{1, 2, 3}, {-4, 5, 600}}));
  Point2Df chin;
  ASSERT_EQ(model.mAverageFace.GetPoint("chin", &chin), 0);
  EXPECT_EQ(chin.y, 110.0);
  ASSERT_EQ(model.mMapping.size(), 1u);
  EXPECT_EQ(model.mMapping.at({1, 2, 3}), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Each case breaks one part of a complete set, so the code can only come from that part.
TEST_F(FullModelTest, StopsAtTheFirstFailingFile) {
  struct Case {
    const char* what;
    const char* key;
    Json::Value value;
    int code;
  };
  // A well-formed list naming a person for whom no files exist, so the error comes from the picked
  // points and not from the JSON.
  Json::Value nobody(Json::arrayValue);
  nobody.append("nobody");
  const std::vector<Case> cases = {
      {"no mesh", "Face3d", "nothing_picked", -10009},
      {"person missing", "person", Json::Value(), -10302},
      {"person not a list", "person", test::Face3DParamJson({}, false), -10309},
      {"person without a mesh", "person", nobody, -10009},
      {"average face missing", "average_face", "absent.json", -10004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // A null value stands for removing the key; other values replace it.
    if (c.value.isNull()) {
      mConfig.removeMember(c.key);
    } else {
      mConfig[c.key] = c.value;
    }
    // Drops what the previous case loaded before it failed.
    mAdapter = Face3DNormalizerModelAdapter();
    EXPECT_EQ(Load(), c.code);
  }
  // A mesh whose OBJ file is missing.
  SetUp();
  // With picked points in place the landmark step succeeds, and the missing OBJ file is the first
  // thing to fail.
  test::WritePickedPoints(mDir.File("bare_picked_points.pp"), kPoints);
  mConfig["Face3d"] = "bare";
  EXPECT_EQ(Load(), -10004);
  EXPECT_NE(mStderr.find("glmReadOBJ() failed: can't open data file"), std::string::npos);
}

TEST(Face3DNormalizerModelTest, TrianglesAreReadAsTriplesUntilAReadFails) {
  test::TempDir dir;
  Face3DNormalizerModel model;
  // Filled beforehand to show that loading replaces the list and does not append to it.
  model.mBackgroundTriangles = {{9, 9, 9}};
  // Tabs and line breaks separate numbers alike. The third triple fails at "x", so 7 and 8 are
  // dropped and the 9 is never reached.
  ASSERT_EQ(model.LoadTriangles(dir.Write("t.txt", "1 2 3\n4\t5 6 7 8 x 9")), 0);
  EXPECT_EQ(model.mBackgroundTriangles, (std::vector<Triangle3i>{{1, 2, 3}, {4, 5, 6}}));
  ASSERT_EQ(model.LoadTriangles(dir.File("absent.txt")), 0);
  EXPECT_TRUE(model.mBackgroundTriangles.empty());
}

TEST(Face3DNormalizerModelTest, MappingRecordsHoldTheCropSizeTimesTwoFloats) {
  test::TempDir dir;
  Face3DNormalizerParam param;
  param.mCropFaceW = 2;
  param.mCropFaceH = 2;
  const test::MappingRecord a{{1, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8}};
  const test::MappingRecord b{{-1, 0, 7}, {8, 7, 6, 5, 4, 3, 2, 1}};
  // Has the key of a with other values, so the lookup below tells which of the two was kept.
  const test::MappingRecord a2{{1, 2, 3}, {0, 0, 0, 0, 0, 0, 0, 0.5f}};
  const std::string bytes = test::MappingBytes({a, b, a2});
  // Three 4-byte keys and eight 4-byte floats make 44 bytes a record; the cuts below count on this
  // size.
  ASSERT_EQ(bytes.size(), 3 * 44u);

  Face3DNormalizerModel model;
  ASSERT_EQ(model.LoadMapping(param, dir.Write("m.bin", bytes)), 0);
  ASSERT_EQ(model.mMapping.size(), 2u);
  EXPECT_EQ(model.mMapping.at({1, 2, 3}), a2.value);  // a repeated key overwrites
  EXPECT_EQ(model.mMapping.at({-1, 0, 7}), b.value);

  // Records cut short by the end of the file are not stored.
  for (const size_t cut : {44u + 43u, 44u + 12u, 44u + 5u}) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(model.LoadMapping(param, dir.Write("m.bin", bytes.substr(0, cut))), 0);
    ASSERT_EQ(model.mMapping.size(), 1u);
    // The values of a and not of a2, because the third record is cut away; the entries of the
    // earlier load are gone as well.
    EXPECT_EQ(model.mMapping.at({1, 2, 3}), a.value);
  }
}

// The pair count still fits into 64 bits, but its size in bytes does not. The 256 bytes of values
// hold 32 pairs, far fewer than asked for, so loading ends before a buffer is made and still
// returns 0.
TEST(Face3DNormalizerModelTest, AHugeCropSizeAllocatesNothingBeyondTheFile) {
  test::TempDir dir;
  Face3DNormalizerParam param;
  param.mCropFaceW = std::numeric_limits<uint32_t>::max();
  param.mCropFaceH = std::numeric_limits<uint32_t>::max();
  Face3DNormalizerModel model;
  const test::MappingRecord a{{1, 2, 3}, std::vector<float>(64, 1.0f)};
  ASSERT_EQ(model.LoadMapping(param, dir.Write("m.bin", test::MappingBytes({a}))), 0);
  EXPECT_TRUE(model.mMapping.empty());
}

TEST(Face3DNormalizerModelTest, AMissingMappingFileIsAWarningAndLeavesTheTable) {
  test::TempDir dir;
  Face3DNormalizerParam param;
  Face3DNormalizerModel model;
  // An entry to be kept: both the empty and the missing path must return before the table is
  // cleared.
  model.mMapping[{4, 5, 6}] = {1.0f};
  for (const std::string& path : {std::string(), dir.File("absent.bin")}) {
    // A new capture per path, so the warning found belongs to the current round.
    test::LogCapture log;
    ASSERT_EQ(model.LoadMapping(param, path), 0);
    EXPECT_TRUE(log.Contains("Invalid 3d norm mapping file: " + path));
    EXPECT_EQ(model.mMapping.size(), 1u);
  }
}

}  // namespace
}  // namespace face
}  // namespace tavri
