/*
 * Checks how LandmarkMesh3D loads picked points and how its rotations act on points and vertices.
 * The loading tests share a fixture that writes the order file before each test and reads point
 * files of varying text into one mesh, so a load also has to replace what an earlier one left. The
 * rotation tests fill the mesh directly and need no files.
 */
#include "face/algorithm/face3d/landmark_mesh_3d.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utility/geometry.h"
#include "testsupport/face3d_writer.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using test::NamedPoint3;

class PickedPointsTest : public ::testing::Test {
 protected:
  // q and q2 both lead to chin, which lets one test store two points under the same landmark.
  void SetUp() override {
    test::WriteOrderFile(mDir.File("order.json"),
                         {{"p7", "left_eye_center"}, {"q", "chin"}, {"q2", "chin"}});
  }
  int Load(const std::string& text) {
    return mMesh.LoadPickedPoints(mDir.Write("face_picked_points.pp", text),
                                  mDir.File("order.json"));
  }

  test::TempDir mDir;
  LandmarkMesh3D mMesh;
};

TEST_F(PickedPointsTest, StoresThePointUnderItsLandmarkNameInAnyPartOrder) {
  for (const std::string order : {"nxyz", "zyxn", "xnzy"}) {
    SCOPED_TRACE(order);
    ASSERT_EQ(Load(test::PickedPointsText({{"p7", 1.5, -2, 0.25}}, order)), 0);
    ASSERT_EQ(mMesh.mNamedPoints.size(), 1u);
    const Point3Df& p = mMesh.mNamedPoints.at("left_eye_center");
    EXPECT_EQ(p.x, 1.5);
    EXPECT_EQ(p.y, -2.0);
    EXPECT_EQ(p.z, 0.25);
    EXPECT_TRUE(mMesh.mNamedPointsLoaded);
    EXPECT_TRUE(mMesh.mVertices.empty());
  }
}

TEST_F(PickedPointsTest, SkipsOtherLinesAndLetsALaterPointOfTheSameLandmarkWin) {
  // The DocumentData line carries an x that is no number and would fail the load if it were
  // parsed, but without "<point" it is skipped. "<PickedPoints>" does not match either, as the
  // search is case-sensitive.
  const std::string text = "<PickedPoints>\n <DocumentData x=\"oops\"/>\n" +
                           test::PickedPointLine({"q", 1, 2, 3}) +
                           test::PickedPointLine({"q2", 4, 5, 6}) + "</PickedPoints>\n";
  ASSERT_EQ(Load(text), 0);
  ASSERT_EQ(mMesh.mNamedPoints.size(), 1u);
  EXPECT_EQ(mMesh.mNamedPoints.at("chin").x, 4.0);
  EXPECT_EQ(mMesh.mNamedPoints.at("chin").z, 6.0);
}

TEST_F(PickedPointsTest, EmptiesTheNamedPointsOnEveryLoad) {
  mMesh.mNamedPoints["stale"] = Point3Df{1, 1, 1};
  ASSERT_EQ(Load("<PickedPoints>\n</PickedPoints>\n"), 0);
  EXPECT_TRUE(mMesh.mNamedPoints.empty());
}

TEST_F(PickedPointsTest, RefusesMalformedLinesUnknownNamesAndMissingFiles) {
  struct Case {
    const char* what;
    std::string line;
  };
  // Each bad line follows a good one, so the load must fail on the second point. In the first case
  // name has to stay last: the opening quote of a later part would be taken as its closing quote.
  const std::vector<Case> cases = {
      {"missing closing quote", " <point x=\"1\" y=\"2\" z=\"3\" name=\"p7/>\n"},
      {"missing name", " <point x=\"1\" y=\"2\" z=\"3\"/>\n"},
      {"missing z", " <point name=\"p7\" x=\"1\" y=\"2\"/>\n"},
      {"unquoted number", " <point name=\"p7\" x=1 y=\"2\" z=\"3\"/>\n"},
      {"not a number", " <point name=\"p7\" x=\"1\" y=\"two\" z=\"3\"/>\n"},
      {"unknown name", " <point name=\"nobody\" x=\"1\" y=\"2\" z=\"3\"/>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(test::PickedPointLine({"q", 0, 0, 0}) + c.line), -10009);
  }
  EXPECT_EQ(mMesh.LoadPickedPoints(mDir.File("absent.pp"), mDir.File("order.json")), -10009);
  // Without a readable order file no name is known.
  const std::string path = mDir.Write("p.pp", test::PickedPointLine({"q", 0, 0, 0}));
  EXPECT_EQ(mMesh.LoadPickedPoints(path, mDir.File("absent.json")), -10009);
}

TEST(LandmarkMesh3DRotationTest, TurnsEachAxisRightHanded) {
  struct Case {
    const char* axis;
    Point3Df in;
    Point3Df out;
  };
  // A quarter turn takes x to y about z, z to x about y, and y to z about x; turning the other way
  // would flip the sign.
  const std::vector<Case> cases = {
      {"z", {1, 0, 0}, {0, 1, 0}},
      {"y", {0, 0, 1}, {1, 0, 0}},
      {"x", {0, 1, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    LandmarkMesh3D mesh;
    mesh.mNamedPoints["p"] = c.in;
    const std::string axis = c.axis;
    const double a = kPi / 2;
    EXPECT_EQ(axis == "x" ? mesh.RotateX(a) : axis == "y" ? mesh.RotateY(a) : mesh.RotateZ(a), 0);
    const Point3Df& p = mesh.mNamedPoints["p"];
    // kPi / 2 is rounded, so its cosine is about 6e-17 rather than 0 and the comparison needs a
    // tolerance.
    EXPECT_NEAR(p.x, c.out.x, 1e-15);
    EXPECT_NEAR(p.y, c.out.y, 1e-15);
    EXPECT_NEAR(p.z, c.out.z, 1e-15);
  }
}

TEST(LandmarkMesh3DRotationTest, RotatesLoadedVerticesAndIgnoresTinyAngles) {
  LandmarkMesh3D mesh;
  mesh.mNamedPoints["p"] = Point3Df{0.1, 0.2, 0.3};
  mesh.mVertices = {{0.1, 0.2, 0.3}};
  // Both angles lie below the 1e-6 limit. A real turn by 0.9e-6 about z would move x by about 0.2
  // * 0.9e-6 = 1.8e-7, which the exact comparisons below would notice.
  EXPECT_EQ(mesh.RotateZ(0.9e-6), 0);
  EXPECT_EQ(mesh.RotateX(-0.9e-6), 0);
  EXPECT_EQ(mesh.mNamedPoints["p"].x, 0.1);
  EXPECT_EQ(mesh.mNamedPoints["p"].y, 0.2);
  EXPECT_EQ(mesh.mNamedPoints["p"].z, 0.3);

  // mVerticesLoaded, not the size of mVertices, decides whether vertices turn. The named point
  // takes both half turns and comes back, while the vertex takes only the second and ends negated
  // in x and y.
  EXPECT_EQ(mesh.RotateZ(kPi), 0);
  EXPECT_EQ(mesh.mVertices[0].x, 0.1);  // vertices not loaded: untouched
  mesh.mVerticesLoaded = true;
  EXPECT_EQ(mesh.RotateZ(kPi), 0);
  EXPECT_NEAR(mesh.mVertices[0].x, -0.1, 1e-15);
  EXPECT_NEAR(mesh.mVertices[0].y, -0.2, 1e-15);
  EXPECT_NEAR(mesh.mNamedPoints["p"].x, 0.1, 1e-15);  // turned twice
}

}  // namespace
}  // namespace face
}  // namespace tavri
