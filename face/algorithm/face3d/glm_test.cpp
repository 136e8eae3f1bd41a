/*
 * Checks glmReadOBJ and its lookup functions against OBJ and MTL files written into a temporary
 * directory. The tests compare the loaded arrays, triangles, groups and materials with known
 * values, then feed in missing files, bad face corners and cut-off text and compare the return
 * codes. Standard error is captured and taken back before the next capture starts, since
 * GoogleTest allows one capture at a time. A shared range check confirms that a model returned
 * with code 0 can be indexed without leaving its arrays.
 */
#include "face/algorithm/face3d/glm.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/face3d_writer.h"
#include "testsupport/temp_dir.h"

namespace tavri {
namespace face {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Vectors instead of the int[3] arrays of GLMtriangle, so that EXPECT_EQ compares three corners at
// once. The members run v, t, n while GLMtriangle has normals before texture coordinates; Of fills
// them by position and depends on this order.
struct Corners {
  std::vector<int> v, t, n;
};
Corners Of(const GLMtriangle& tri) {
  return {{tri.vindices[0], tri.vindices[1], tri.vindices[2]},
          {tri.tindices[0], tri.tindices[1], tri.tindices[2]},
          {tri.nindices[0], tri.nindices[1], tri.nindices[2]}};
}

// Every index of an accepted model lies within its arrays.
void ExpectIndexesInRange(const GLMmodel& m) {
  for (const GLMtriangle& tri : m.triangles) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(tri.vindices[k], 1);
      EXPECT_LE(tri.vindices[k], m.numvertices);
      // -1 marks an absent index and passes; 0 fails, because entry 0 of the 1-based arrays is
      // unused.
      EXPECT_TRUE(tri.tindices[k] == -1 || (tri.tindices[k] >= 1 && tri.tindices[k] <= m.numtexcoords));
      EXPECT_TRUE(tri.nindices[k] == -1 || (tri.nindices[k] >= 1 && tri.nindices[k] <= m.numnormals));
    }
    EXPECT_GE(tri.material, 0);
    EXPECT_LT(size_t(tri.material), m.materials.size());
  }
  for (const GLMgroup& g : m.groups) {
    for (const int t : g.triangles) {
      // Group entries count triangles from 0, unlike the corners, so 0 is valid here.
      EXPECT_GE(t, 0);
      EXPECT_LT(size_t(t), m.triangles.size());
    }
  }
}

class GlmReadObjTest : public ::testing::Test {
 protected:
  // Writes m.mtl beside the OBJ file on each call, so text that says "mtllib m.mtl" finds its
  // library.
  int Read(const std::string& objText) {
    mDir.Write("m.mtl", test::SmallMtlText());
    return glmReadOBJ(mDir.Write("m.obj", objText), &mModel);
  }

  test::TempDir mDir;
  GLMmodelPtr mModel;
};

TEST_F(GlmReadObjTest, ReadsTheSmallMeshWithItsFourFaceFormsAndTheFan) {
  test::WriteSmallObj(mDir.Path(), "small");
  CaptureStderr();
  ASSERT_EQ(glmReadOBJ(mDir.File("small.obj"), &mModel), 0);
  // An unknown material name costs only this message: the read has still returned 0.
  EXPECT_EQ(GetCapturedStderr(), "glmFindMaterial():  can't find material \"nowhere\".\n");
  const GLMmodel& m = *mModel;
  EXPECT_EQ(m.pathname, mDir.File("small.obj"));
  EXPECT_EQ(m.mtllibname, "small.mtl");
  EXPECT_EQ(m.numvertices, 6);
  EXPECT_EQ(m.numnormals, 2);
  EXPECT_EQ(m.numtexcoords, 3);
  // Six vertices take 3 * (6 + 1) = 21 floats with the unused entry, and vertex 5 starts at 3 * 5
  // = 15.
  ASSERT_EQ(m.vertices.size(), 21u);
  EXPECT_EQ(m.vertices[15], 0.5f);
  EXPECT_EQ(m.vertices[16], 1.5f);
  EXPECT_EQ(m.vertices[17], 0.25f);
  EXPECT_EQ(m.normals[6 + 1], 1.0f);  // normal 2 is (0, 1, 0)
  EXPECT_EQ(m.texcoords[2 * 3], 1.0f);

  // Four single triangles plus a pentagon, which fans into 5 - 2 = 3 around its first corner.
  ASSERT_EQ(m.triangles.size(), 7u);
  // v, v/t, v//n, v/t/n
  EXPECT_EQ(Of(m.triangles[0]).v, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Of(m.triangles[0]).t, (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(Of(m.triangles[0]).n, (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(Of(m.triangles[1]).v, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(Of(m.triangles[1]).t, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Of(m.triangles[1]).n, (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(Of(m.triangles[2]).v, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(Of(m.triangles[2]).t, (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(Of(m.triangles[2]).n, (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(Of(m.triangles[3]).v, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(Of(m.triangles[3]).t, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Of(m.triangles[3]).n, (std::vector<int>{1, 2, 1}));
  // The pentagon; "f 5 6" adds nothing.
  EXPECT_EQ(Of(m.triangles[4]).v, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Of(m.triangles[5]).v, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(Of(m.triangles[6]).v, (std::vector<int>{1, 4, 5}));

  ASSERT_EQ(m.groups.size(), 3u);
  EXPECT_EQ(m.groups[0].name, "default");
  EXPECT_TRUE(m.groups[0].triangles.empty());
  EXPECT_EQ(glmFindGroup(mModel.get(), "front")->triangles, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(glmFindGroup(mModel.get(), "back")->triangles, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(glmFindGroup(mModel.get(), "side"), nullptr);
  EXPECT_EQ(glmFindGroup(mModel.get(), "front")->material, 1);
  EXPECT_EQ(glmFindGroup(mModel.get(), "back")->material, 0);  // unknown "usemtl"
  EXPECT_EQ(m.triangles[3].material, 1);
  EXPECT_EQ(m.triangles[4].material, 0);
  ExpectIndexesInRange(m);
}

TEST_F(GlmReadObjTest, ReadsTheMaterialLibrary) {
  test::WriteSmallObj(mDir.Path(), "small");
  CaptureStderr();
  ASSERT_EQ(glmReadOBJ(mDir.File("small.obj"), &mModel), 0);
  GetCapturedStderr();
  const GLMmodel& m = *mModel;
  ASSERT_EQ(m.materials.size(), 3u);
  EXPECT_EQ(m.materials[0].name, "default");
  EXPECT_EQ(glmFindMaterial(mModel.get(), "skin_hi"), 1);
  EXPECT_EQ(glmFindMaterial(mModel.get(), "eye"), 2);
  const GLMmaterial& skin = m.materials[1];
  EXPECT_EQ(std::vector<float>(skin.diffuse, skin.diffuse + 4),
            (std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f}));
  EXPECT_EQ(std::vector<float>(skin.ambient, skin.ambient + 4),
            (std::vector<float>{0.2f, 0.2f, 0.2f, 1.0f}));
  EXPECT_EQ(std::vector<float>(skin.specular, skin.specular + 4),
            (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
  // Shininess is rescaled by 128 / 1000: 500 gives 0.5 * 128 = 64, which float holds exactly. The
  // 65 of the next material is the default of GLMmaterial.
  EXPECT_EQ(skin.shininess, 500.0f / 1000.0f * 128.0f);
  EXPECT_EQ(m.materials[2].shininess, 65.0f);
  EXPECT_EQ(skin.textureName, "skin tex.png");
  // Both materials use one texture, which is stored once and shared as index 0; its name keeps the
  // blank.
  EXPECT_EQ(m.textures, (std::vector<std::string>{"skin tex.png"}));
  EXPECT_EQ(skin.textureIndex, 0);
  EXPECT_EQ(m.materials[2].textureIndex, 0);
  EXPECT_EQ(m.materials[0].textureIndex, -1);
}

TEST_F(GlmReadObjTest, MissingFilesAndUnknownVTokensAreReportedOnStandardError) {
  CaptureStderr();
  EXPECT_EQ(glmReadOBJ(mDir.File("absent.obj"), &mModel), -10004);
  EXPECT_EQ(GetCapturedStderr(),
            "glmReadOBJ() failed: can't open data file \"" + mDir.File("absent.obj") + "\".\n");

  CaptureStderr();
  EXPECT_EQ(glmReadOBJ(mDir.Write("a.obj", "v 0 0 0\nmtllib none.mtl\n"), &mModel), -10004);
  EXPECT_EQ(GetCapturedStderr(), "glmReadMTL() failed: can't open material file \"" +
                                     mDir.File("none.mtl") + "\".\n");

  CaptureStderr();
  EXPECT_EQ(Read("v 0 0 0\nvp 1 2\n"), -10031);
  EXPECT_EQ(GetCapturedStderr(), "glmFirstPass(): Unknown token \"vp\".\n");
  // mModel was empty at the start, so null here shows that no failed read handed out a model.
  EXPECT_EQ(mModel, nullptr);
}

TEST_F(GlmReadObjTest, RefusesFaceCornersThatDoNotParseOrPointOutsideTheirArrays) {
  const std::string head = "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n";
  // head has three vertices, two texture coordinates and one normal, so 1/3 and 1//2 point just
  // past their arrays. In the last case the first three corners are good and the fourth is 0, so
  // checking must not stop after the first triangle.
  for (const std::string face : {"f 0 1 2", "f -1 1 2", "f 1 2 4", "f 1/3 2/1 3/1",
                                 "f 1//2 2//1 3//1", "f 1/1/2 2/1/1 3/1/1", "f 1 2 x",
                                 "f 1 2 3.5", "f 1/1/1/1 2 3", "f 1/ 2 3", "f 1// 2 3",
                                 "f /1 2 3", "f 1 2 99999999999999999999", "f 1 2 3 0"}) {
    SCOPED_TRACE(face);
    EXPECT_EQ(Read(head + face + "\n"), -10031);
  }
  // Fewer than three corners: no triangle, the corners are still checked.
  ASSERT_EQ(Read(head + "f 1 2\nf 3\nf\n"), 0);
  EXPECT_TRUE(mModel->triangles.empty());
  EXPECT_EQ(Read(head + "f 1 4\n"), -10031);
  // Faces may come before the vertices they name.
  ASSERT_EQ(Read("f 1 2 3\n" + head), 0);
  EXPECT_EQ(mModel->triangles.size(), 1u);
}

TEST_F(GlmReadObjTest, EveryTruncatedPrefixLoadsOrIsRefusedCleanly) {
  const std::string text = test::SmallObjText("m.mtl");
  // Runs from the empty text to the full one. A cut inside a library name can give -10004, and a
  // cut inside a face corner, such as "1/", gives -10031.
  for (size_t n = 0; n <= text.size(); ++n) {
    SCOPED_TRACE(n);
    CaptureStderr();
    const int code = Read(text.substr(0, n));
    GetCapturedStderr();
    EXPECT_TRUE(code == 0 || code == -10004 || code == -10031) << code;
    // The model is examined only after code 0, because mModel carries over between rounds and may
    // be null or left from an earlier prefix.
    if (code == 0) ExpectIndexesInRange(*mModel);
  }
}

}  // namespace
}  // namespace face
}  // namespace tavri
