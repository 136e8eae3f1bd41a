// Reader of Wavefront OBJ meshes with their MTL material libraries: vertices,
// normals, texture coordinates, triangles fanned from the faces, materials
// and groups. Arrays are 1-based as in the file: entry 0 is unused.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavri {
namespace face {

struct GLMmaterial {
  std::string name;
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
  float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float emissive[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float shininess = 65.0f;
  int textureIndex = -1;  // into GLMmodel::textures, -1 without a texture
  std::string textureName;
};

// Indexes are 1-based; a texture or normal index is -1 when the face has none.
struct GLMtriangle {
  int vindices[3] = {0, 0, 0};
  int nindices[3] = {-1, -1, -1};
  int tindices[3] = {-1, -1, -1};
  int material = 0;
};

struct GLMgroup {
  std::string name;
  int material = 0;
  std::vector<int> triangles;  // indexes into GLMmodel::triangles
};

struct GLMmodel {
  std::string pathname;
  std::string mtllibname;
  int numvertices = 0;
  int numnormals = 0;
  int numtexcoords = 0;
  std::vector<float> vertices;   // 3 * (numvertices + 1)
  std::vector<float> normals;    // 3 * (numnormals + 1)
  std::vector<float> texcoords;  // 2 * (numtexcoords + 1)
  std::vector<GLMtriangle> triangles;
  std::vector<GLMmaterial> materials;  // materials[0] is "default"
  std::vector<GLMgroup> groups;        // groups[0] is "default"
  std::vector<std::string> textures;
};

// Frees the model and everything it holds.
void glmDelete(GLMmodel* model);

struct GLMmodelDeleter {
  void operator()(GLMmodel* model) const { glmDelete(model); }
};
using GLMmodelPtr = std::unique_ptr<GLMmodel, GLMmodelDeleter>;

// Reads the OBJ file at path and the material library it names (looked up in
// the OBJ file's directory). -10004 when either cannot be opened, -10031 for
// an unknown v-token or a face corner that does not parse or whose index is
// 0, negative or beyond its array; messages go to standard error.
int glmReadOBJ(const std::string& path, GLMmodelPtr* out);

// The group named name, or null.
GLMgroup* glmFindGroup(GLMmodel* model, const std::string& name);
// The index of the material named name; an unknown name is reported on
// standard error and gives 0.
int glmFindMaterial(const GLMmodel* model, const std::string& name);

}  // namespace face
}  // namespace tavri
