/*
 * Reads a Wavefront OBJ file and its material library into a GLMmodel made of triangles.
 * glmReadOBJ loads the whole text, splits it into lines and walks them twice. The first pass
 * counts elements, creates the groups and reads the materials; the second sizes the arrays from
 * those counts and fills them, cutting polygons into triangles. Vertex, normal and texture indices
 * stay 1-based as in the file, with -1 for an absent normal or texture. The passes must run in
 * this order on the same lines, and the caller receives a model only when both succeed.
 */
#include "face/algorithm/face3d/glm.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/utility/status.h"

namespace tavri {
namespace face {

namespace {

// The whole text file at path; false when it cannot be opened or read.
bool ReadText(const std::string& path, std::string* text) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  text->clear();
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart. On Linux
  // a directory can be opened for reading and fails only here.
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// The lines of text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline removes just the '\n', so files with Windows line ends would otherwise keep a '\r',
    // which would end up in texture names taken from the rest of a line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Reads up to n floats from in into out; a value that does not parse leaves
// its entry and the rest as they were. The number of values read.
int ReadFloats(std::istringstream& in, float* out, int n) {
  for (int i = 0; i < n; ++i) {
    // A failed extraction may store 0 in its target, so the value goes through a local and the
    // caller's default survives.
    float v = 0.0f;
    if (!(in >> v)) return i;
    out[i] = v;
  }
  return n;
}

std::string FirstWord(std::istringstream& in) {
  // Stays empty for a blank line, which then matches no keyword.
  std::string word;
  in >> word;
  return word;
}

// The directory part of path, up to and including its last '/'.
std::string DirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "models/face.obj" gives "models/". Without a slash the result is empty, and the name is
  // resolved against the working directory.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

GLMgroup* AddGroup(GLMmodel* model, const std::string& name) {
  // A repeated name continues the existing group. The returned pointer is valid only until the
  // group vector grows again.
  GLMgroup* group = glmFindGroup(model, name);
  if (group != nullptr) return group;
  model->groups.push_back(GLMgroup{name, 0, {}});
  return &model->groups.back();
}

int AddTexture(GLMmodel* model, const std::string& name) {
  // Materials that name the same texture share one index.
  for (size_t i = 0; i < model->textures.size(); ++i) {
    if (model->textures[i] == name) return int(i);
  }
  model->textures.push_back(name);
  return int(model->textures.size() - 1);
}

int ReadMTL(GLMmodel* model, const std::string& name) {
  const std::string path = DirName(model->pathname) + name;
  std::string text;
  if (!ReadText(path, &text)) {
    std::fprintf(stderr, "glmReadMTL() failed: can't open material file \"%s\".\n", path.c_str());
    return status::kModelFileOpenFailed;
  }
  // Resets the list to the single entry "default", so a later mtllib replaces the materials of an
  // earlier one. Properties that come before the first newmtl go to that entry.
  model->materials.assign(1, GLMmaterial{});
  model->materials[0].name = "default";
  GLMmaterial* current = &model->materials[0];
  for (const std::string& line : SplitLines(text)) {
    std::istringstream in(line);
    const std::string token = FirstWord(in);
    if (token == "newmtl") {
      model->materials.emplace_back();
      // Growing the vector can move its elements, so current is taken again right after.
      current = &model->materials.back();
      current->name = FirstWord(in);
    } else if (token == "Kd") {
      ReadFloats(in, current->diffuse, 3);
    } else if (token == "Ka") {
      ReadFloats(in, current->ambient, 3);
    } else if (token == "Ks") {
      ReadFloats(in, current->specular, 3);
    } else if (token == "Ns") {
      // Maps the file's range of 0 to 1000 onto 0 to 128: 500 becomes 64. Skipped when no number
      // was read, so that the default is not rescaled.
      if (ReadFloats(in, &current->shininess, 1) == 1) {
        current->shininess /= 1000.0f;
        current->shininess *= 128.0f;
      }
    } else if (token == "map_Kd") {
      // Takes the rest of the line rather than one word, so texture names may contain spaces.
      std::string rest = line.substr(line.find("map_Kd") + 6);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      current->textureName = rest;
      current->textureIndex = AddTexture(model, rest);
    }
  }
  return status::kOk;
}

struct TriangleCounts {
  // perGroup runs parallel to the model's groups and starts with one entry for the default group.
  size_t total = 0;
  std::vector<size_t> perGroup = std::vector<size_t>(1, 0);
};

// Counts vertices, normals, texture coordinates and the triangles of every
// group, creates the groups and reads the material library.
int FirstPass(GLMmodel* model, const std::vector<std::string>& lines, TriangleCounts* counts) {
  size_t group = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    const std::string token = FirstWord(in);
    if (token == "v") {
      ++model->numvertices;
    } else if (token == "vn") {
      ++model->numnormals;
    } else if (token == "vt") {
      ++model->numtexcoords;
    } else if (!token.empty() && token[0] == 'v') {
      // Any other keyword starting with 'v', such as "vp", ends the load, while unknown keywords
      // with other first letters are ignored.
      std::fprintf(stderr, "glmFirstPass(): Unknown token \"%s\".\n", token.c_str());
      return status::kInvalidValue;
    } else if (token == "mtllib") {
      model->mtllibname = FirstWord(in);
      const int code = ReadMTL(model, model->mtllibname);
      if (code != 0) return code;
    } else if (token == "g") {
      const GLMgroup* g = AddGroup(model, FirstWord(in));
      // Kept as an index because a later AddGroup may move the groups and invalidate the pointer.
      group = size_t(g - model->groups.data());
      counts->perGroup.resize(model->groups.size(), 0);
    } else if (token == "f") {
      size_t corners = 0;
      std::string corner;
      while (in >> corner) ++corners;
      // A polygon with n corners gives n - 2 triangles: a quad two, a pentagon three. Fewer than
      // three corners give none, and the test also keeps the unsigned subtraction from wrapping.
      if (corners >= 3) {
        counts->perGroup[group] += corners - 2;
        counts->total += corners - 2;
      }
    }
  }
  return status::kOk;
}

// A 1-based index within [1, count]; false for anything else.
bool ParseIndex(const std::string& text, int count, int* index) {
  if (text.empty()) return false;
  // strtol sets errno on overflow but does not clear it on success. Trailing characters are
  // refused, and so are the negative relative indices that OBJ allows.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < 1 || v > count) return false;
  *index = int(v);
  return true;
}

// One face corner in the form v, v/t, v//n or v/t/n.
bool ParseCorner(const GLMmodel& model, const std::string& corner, int* v, int* t, int* n) {
  const size_t s1 = corner.find('/');
  *t = -1;
  *n = -1;
  if (s1 == std::string::npos) return ParseIndex(corner, model.numvertices, v);
  if (!ParseIndex(corner.substr(0, s1), model.numvertices, v)) return false;
  const size_t s2 = corner.find('/', s1 + 1);
  // For "7/2/3" the slashes are at 1 and 3, so the texture text is "2". For "7//3" it is empty,
  // and t stays -1.
  const std::string texture = corner.substr(s1 + 1, s2 == std::string::npos ? s2 : s2 - s1 - 1);
  if (s2 == std::string::npos) return ParseIndex(texture, model.numtexcoords, t);
  if (!texture.empty() && !ParseIndex(texture, model.numtexcoords, t)) return false;
  return ParseIndex(corner.substr(s2 + 1), model.numnormals, n);
}

// Fills the arrays counted by the first pass; never writes beyond its counts.
int SecondPass(GLMmodel* model, const std::vector<std::string>& lines,
               const TriangleCounts& counts) {
  // Entry 0 is left unused so that the 1-based indices work directly: vertex 1 occupies floats 3
  // to 5. The zero fill supplies coordinates that a short line omits.
  model->vertices.assign(3 * (size_t(model->numvertices) + 1), 0.0f);
  model->normals.assign(3 * (size_t(model->numnormals) + 1), 0.0f);
  model->texcoords.assign(2 * (size_t(model->numtexcoords) + 1), 0.0f);
  model->triangles.reserve(counts.total);
  for (size_t g = 0; g < model->groups.size(); ++g) {
    model->groups[g].triangles.reserve(counts.perGroup[g]);
  }
  int numvertices = 0, numnormals = 0, numtexcoords = 0;
  // The pointer stays valid because the first pass has already created the groups and this pass
  // adds none.
  GLMgroup* group = &model->groups[0];
  int material = 0;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    const std::string token = FirstWord(in);
    if (token == "v" && numvertices < model->numvertices) {
      ReadFloats(in, &model->vertices[3 * size_t(++numvertices)], 3);
    } else if (token == "vn" && numnormals < model->numnormals) {
      ReadFloats(in, &model->normals[3 * size_t(++numnormals)], 3);
    } else if (token == "vt" && numtexcoords < model->numtexcoords) {
      ReadFloats(in, &model->texcoords[2 * size_t(++numtexcoords)], 2);
    } else if (token == "usemtl") {
      // The materials were read in the first pass, so usemtl may come before mtllib in the file.
      // The material stays in force across a change of group.
      material = glmFindMaterial(model, FirstWord(in));
      group->material = material;
    } else if (token == "g") {
      GLMgroup* found = glmFindGroup(model, FirstWord(in));
      if (found != nullptr) group = found;
    } else if (token == "f") {
      std::vector<GLMtriangle> fan;
      GLMtriangle first;
      std::string corner;
      int k = 0;
      while (in >> corner) {
        int v = 0, t = -1, n = -1;
        // Indices are checked against the totals for the whole file, so a face may refer to
        // vertices defined further down.
        if (!ParseCorner(*model, corner, &v, &t, &n)) return status::kInvalidValue;
        if (k == 0) {
          first.vindices[0] = v, first.tindices[0] = t, first.nindices[0] = n;
        } else if (k == 1) {
          first.vindices[1] = v, first.tindices[1] = t, first.nindices[1] = n;
        } else {
          // Builds a fan around the first corner. Corners a, b, c, d give (a, b, c) and then (a,
          // c, d), where the second triangle takes its middle corner from the last corner of the
          // one before.
          GLMtriangle tri = first;
          if (k > 2) {
            const GLMtriangle& previous = fan.back();
            tri.vindices[1] = previous.vindices[2];
            tri.tindices[1] = previous.tindices[2];
            tri.nindices[1] = previous.nindices[2];
          }
          tri.vindices[2] = v, tri.tindices[2] = t, tri.nindices[2] = n;
          tri.material = material;
          fan.push_back(tri);
        }
        ++k;
      }
      for (const GLMtriangle& tri : fan) {
        if (model->triangles.size() >= counts.total) return status::kInvalidValue;
        // Groups hold positions in the model's triangle list, so the position is taken before the
        // triangle is appended.
        group->triangles.push_back(int(model->triangles.size()));
        model->triangles.push_back(tri);
      }
    }
  }
  return status::kOk;
}

}  // namespace

void glmDelete(GLMmodel* model) { delete model; }

GLMgroup* glmFindGroup(GLMmodel* model, const std::string& name) {
  for (GLMgroup& group : model->groups) {
    if (group.name == name) return &group;
  }
  return nullptr;
}

int glmFindMaterial(const GLMmodel* model, const std::string& name) {
  for (size_t i = 0; i < model->materials.size(); ++i) {
    if (model->materials[i].name == name) return int(i);
  }
  std::fprintf(stderr, "glmFindMaterial():  can't find material \"%s\".\n", name.c_str());
  // Falls back to entry 0, the default material, which both glmReadOBJ and ReadMTL put in place.
  return 0;
}

int glmReadOBJ(const std::string& path, GLMmodelPtr* out) {
  std::string text;
  if (!ReadText(path, &text)) {
    std::fprintf(stderr, "glmReadOBJ() failed: can't open data file \"%s\".\n", path.c_str());
    return status::kModelFileOpenFailed;
  }
  GLMmodelPtr model(new GLMmodel);
  // Needed before the first pass, because material files are looked up relative to this path.
  model->pathname = path;
  // Both passes start in group 0, so faces before the first "g" line need this group to exist.
  model->groups.push_back(GLMgroup{"default", 0, {}});
  model->materials.resize(1);
  model->materials[0].name = "default";
  const std::vector<std::string> lines = SplitLines(text);
  TriangleCounts counts;
  int code = FirstPass(model.get(), lines, &counts);
  if (code == 0) code = SecondPass(model.get(), lines, counts);
  // The unique owner frees the partial model here, and *out keeps what it had.
  if (code != 0) return code;
  *out = std::move(model);
  return status::kOk;
}

}  // namespace face
}  // namespace tavri
