#include "face/algorithm/alignment/tools/dlib_shape_predictor_converter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fstream>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>
#include <json/value.h>

#include "common/utility/file_utility.h"
#include "common/utility/status.h"
#include "face/algorithm/tools/conversion_report.h"

namespace tavri {
namespace tools {
namespace {

constexpr int kDlibPoints = 68;
// Trees of more leaves than this are refused (dlib trains depth 4, 16 leaves).
constexpr size_t kMaxLeaves = size_t(1) << 12;
// dlib rounds a feature pixel to the nearest pixel, the LBF tree test
// truncates: half a pixel right and down, in mean-shape units, moves the
// truncated test onto dlib's pixel. A mean-shape unit is about the box width
// w, so this is exact for a face box of kNominalBoxPixels and off by
// 0.5 |w / kNominalBoxPixels - 1| pixels otherwise.
constexpr double kNominalBoxPixels = 128.0;
constexpr double kRoundingShift = 0.5 / kNominalBoxPixels;

bool Finite(float v) { return std::isfinite(v); }

// dlib's containers read element by element with dlib's deserialisers: a
// count (std::vector) or two dimensions (dlib::matrix) first, as dlib writes
// them. Elements are appended as they arrive, so a count that the file does
// not back with data ends in an error, never in a large allocation.
class Reader {
 public:
  explicit Reader(std::istream& in) : mIn(in) {}

  uint64_t Count() {
    unsigned long n = 0;
    dlib::deserialize(n, mIn);
    return n;
  }
  template <typename T>
  void Value(T* v) {
    using dlib::deserialize;  // split_feature's is found by argument lookup
    deserialize(*v, mIn);
  }
  // A column vector of floats.
  void Column(std::vector<float>* out) {
    long rows = 0, cols = 0;
    dlib::deserialize(rows, mIn);
    dlib::deserialize(cols, mIn);
    if (rows < 0 || cols < 0) {  // the newer form stores negated sizes
      if (rows > 0 || cols > 0 || rows == LONG_MIN || cols == LONG_MIN)
        throw dlib::serialization_error(Words("a matrix of ", rows, " x ", cols));
      rows = -rows;
      cols = -cols;
    }
    if (cols != 1 && rows != 0) throw dlib::serialization_error(Words("a matrix of ", cols, " columns, not a column"));
    out->clear();
    for (long r = 0; r < rows; ++r) {
      float v = 0.0f;
      dlib::deserialize(v, mIn);
      out->push_back(v);
    }
  }

 private:
  std::istream& mIn;
};

void ReadTree(Reader* in, DlibTree* tree) {
  const uint64_t splits = in->Count();
  for (uint64_t i = 0; i < splits; ++i) {
    dlib::impl::split_feature s;
    in->Value(&s);
    tree->splits.push_back(DlibSplit{uint64_t(s.idx1), uint64_t(s.idx2), s.thresh});
  }
  const uint64_t leaves = in->Count();
  for (uint64_t i = 0; i < leaves; ++i) {
    tree->leaves.emplace_back();
    in->Column(&tree->leaves.back());
  }
}

int CheckPredictor(const DlibShapePredictor& p, const std::string& path, std::string* error) {
  const size_t n = p.initialShape.size();
  if (n != kDlibPoints)
    return Fail(error, status::kNotSupported, path,
                Words("a predictor of ", n, " points; only dlib's 68-point layout can be converted"));
  for (const Point2Df& q : p.initialShape) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y))
      return Fail(error, status::kInvalidInput, path, "initial shape not finite");
  }
  if (p.anchors.size() != p.forests.size() || p.deltas.size() != p.forests.size())
    return Fail(error, status::kInvalidInput, path,
                Words(p.forests.size(), " stages of trees but ", p.anchors.size(), " of anchors and ",
                      p.deltas.size(), " of deltas"));
  for (size_t s = 0; s < p.forests.size(); ++s) {
    const std::string stage = Words(path, ": stage ", s);
    const size_t pixels = p.anchors[s].size();
    if (p.deltas[s].size() != pixels)
      return Fail(error, status::kInvalidInput, stage,
                  Words(pixels, " feature anchors but ", p.deltas[s].size(), " deltas"));
    for (size_t i = 0; i < pixels; ++i) {
      if (p.anchors[s][i] >= n)
        return Fail(error, status::kInvalidInput, stage,
                    Words("feature pixel ", i, " anchored at point ", p.anchors[s][i], " of ", n));
      if (!std::isfinite(p.deltas[s][i].x) || !std::isfinite(p.deltas[s][i].y))
        return Fail(error, status::kInvalidInput, stage, Words("feature pixel ", i, " offset not finite"));
    }
    if (p.forests[s].empty())
      return Fail(error, status::kNotSupported, stage, "no trees; an LBF stage needs at least one");
    uint64_t columns = 0;
    for (size_t t = 0; t < p.forests[s].size(); ++t) {
      const DlibTree& tree = p.forests[s][t];
      columns = std::max<uint64_t>(columns, tree.leaves.size());
      const std::string where = Words(stage, ", tree ", t);
      const size_t leaves = tree.leaves.size();
      if (leaves != tree.splits.size() + 1 || leaves > kMaxLeaves || (leaves & (leaves - 1)) != 0)
        return Fail(error, status::kNotSupported, where,
                    Words(tree.splits.size(), " splits and ", leaves,
                          " leaves; only complete trees of up to 4096 leaves can be converted"));
      for (const DlibSplit& split : tree.splits) {
        if (split.idx1 >= pixels || split.idx2 >= pixels)
          return Fail(error, status::kInvalidInput, where,
                      Words("split on feature pixels ", split.idx1, " and ", split.idx2, " of ", pixels));
      }
      for (const std::vector<float>& leaf : tree.leaves) {
        if (leaf.size() != 2 * n)
          return Fail(error, status::kInvalidInput, where, Words("a leaf of ", leaf.size(), " values, not ", 2 * n));
        for (float v : leaf) {
          if (!Finite(v)) return Fail(error, status::kInvalidInput, where, "leaf value not finite");
        }
      }
    }
    // One weight column per leaf of every tree, counted in 32 bits by the LBF form.
    if (columns * p.forests[s].size() > uint64_t(INT32_MAX))
      return Fail(error, status::kNotSupported, stage, "more weight columns than the LBF form holds");
  }
  return status::kOk;
}

// The LBF threshold of a split: LBF takes bit 1 (node 2k+2) when
// value(P1) - value(P2) >= T, dlib goes to 2i+2 when v1 - v2 > thresh is
// false. With P1 at dlib's second pixel and P2 at its first, v2 - v1 >=
// -thresh, i.e. (integer differences) v2 - v1 >= ceil(-thresh). Differences
// lie in [-255, 255], so clamping T to [-256, 256] keeps every outcome; a NaN
// threshold never sends dlib left.
int16_t LbfThreshold(float thresh) {
  if (std::isnan(thresh)) return -256;
  const double t = std::ceil(-double(thresh));
  if (t < -256.0) return -256;
  if (t > 256.0) return 256;
  return int16_t(t);
}

std::string Styled(const Json::Value& value) { return value.toStyledString(); }

}  // namespace

const std::vector<ConvertedPoint>& ConvertedPoints() {
  // dlib's 68 points in dlib's order under the named landmarks (README.md
  // beside this file explains the choices), then the eye centres.
  static const std::vector<ConvertedPoint> points = [] {
    static const int kIds[kDlibPoints] = {
        65, 66, 67, 68, 91, 92, 93, 94, 29, 95, 96, 97, 98, 72, 73, 74, 75,  // jaw line 0-16
        12, 57, 14, 58, 13,                                                  // brow 17-21
        16, 61, 18, 62, 17,                                                  // brow 22-26
        47, 81, 48, 8,                                                       // nose bridge 27-30
        7, 30, 24, 31, 9,                                                    // nose base 31-35
        1, 111, 112, 3, 114, 113,                                            // eye 36-41
        4, 115, 116, 6, 118, 117,                                            // eye 42-47
        10, 127, 39, 25, 40, 128, 11, 125, 46, 28, 45, 123,                  // outer lips 48-59
        129, 41, 26, 42, 130, 44, 27, 43,                                    // inner lips 60-67
    };
    std::vector<ConvertedPoint> out;
    for (int i = 0; i < kDlibPoints; ++i) out.push_back({kIds[i], {i}});
    out.push_back({2, {36, 37, 38, 39, 40, 41}});  // left_eye_center
    out.push_back({5, {42, 43, 44, 45, 46, 47}});  // right_eye_center
    return out;
  }();
  return points;
}

std::vector<int> ConvertedLandmarkIds() {
  std::vector<int> ids;
  for (const ConvertedPoint& p : ConvertedPoints()) ids.push_back(p.id);
  return ids;
}

int ReadDlibShapePredictor(const std::string& path, DlibShapePredictor* out, std::string* error) {
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file || !FileExists(path))
    return Fail(error, status::kFileOpenFailed, path, "cannot read the file" + SystemReason(errno));
  return ReadDlibShapePredictor(file, path, out, error);
}

int ReadDlibShapePredictor(std::istream& file, const std::string& path, DlibShapePredictor* out,
                           std::string* error) {
  DlibShapePredictor p;
  Reader in(file);
  int version = 0;
  try {
    in.Value(&version);
  } catch (const dlib::serialization_error&) {
    return Fail(error, status::kInvalidInput, path,
                "does not start with a format version as dlib writes one; not a shape predictor");
  }
  if (version != 1)
    return Fail(error, status::kInvalidInput, path,
                Words("starts with ", version, " where a dlib shape predictor starts with its format version 1; "
                                               "not a shape predictor"));
  std::string part = "the initial shape";
  try {
    std::vector<float> initial;
    in.Column(&initial);
    if (initial.size() % 2 != 0 || initial.empty())
      return Fail(error, status::kInvalidInput, path, Words("an initial shape of ", initial.size(), " values"));
    for (size_t i = 0; i + 1 < initial.size(); i += 2) p.initialShape.push_back(Point2Df{initial[i], initial[i + 1]});
    const uint64_t stages = in.Count();
    for (uint64_t s = 0; s < stages; ++s) {
      p.forests.emplace_back();
      const uint64_t trees = in.Count();
      for (uint64_t t = 0; t < trees; ++t) {
        part = Words("stage ", s, ", tree ", t);
        p.forests.back().emplace_back();
        ReadTree(&in, &p.forests.back().back());
      }
    }
    part = "the feature anchors";
    const uint64_t anchorStages = in.Count();
    for (uint64_t s = 0; s < anchorStages; ++s) {
      p.anchors.emplace_back();
      const uint64_t count = in.Count();
      for (uint64_t i = 0; i < count; ++i) {
        unsigned long a = 0;
        in.Value(&a);
        p.anchors.back().push_back(a);
      }
    }
    part = "the feature offsets";
    const uint64_t deltaStages = in.Count();
    for (uint64_t s = 0; s < deltaStages; ++s) {
      p.deltas.emplace_back();
      const uint64_t count = in.Count();
      for (uint64_t i = 0; i < count; ++i) {
        dlib::vector<float, 2> d;
        in.Value(&d);
        p.deltas.back().push_back(Point2Df{d.x(), d.y()});
      }
    }
  } catch (const dlib::serialization_error& e) {
    std::string reason = e.info;
    for (char& c : reason) {
      if (c == '\n') c = ' ';
    }
    const bool ended = file.eof() || file.rdstate() & std::ios::badbit;
    return Fail(error, status::kInvalidInput, path,
                Words(ended ? "ends early in " : "unreadable in ", part, " (", reason,
                      "); not a complete dlib shape predictor"));
  } catch (const std::bad_alloc&) {
    return Fail(error, status::kObjectMissing, path, Words("out of memory in ", part));
  } catch (const std::exception& e) {
    return Fail(error, status::kInvalidInput, path, Words("unreadable in ", part, " (", e.what(), ")"));
  }
  const int code = CheckPredictor(p, path, error);
  if (code != 0) return code;
  *out = std::move(p);
  return status::kOk;
}

test::LbfModelRecipe ConvertToLbf(const DlibShapePredictor& predictor) {
  const std::vector<ConvertedPoint>& points = ConvertedPoints();
  const std::vector<Point2Df>& initial = predictor.initialShape;
  test::LbfModelRecipe model;
  model.flagCount = 0;
  for (const ConvertedPoint& p : points) {
    Point2Df sum{0.0, 0.0};
    for (int i : p.dlibPoints) sum = Point2Df{sum.x + initial[size_t(i)].x, sum.y + initial[size_t(i)].y};
    const double count = double(p.dlibPoints.size());
    model.meanShape.push_back(Point2Df{sum.x / count, sum.y / count});
  }
  const int rows = int(2 * points.size());
  for (size_t s = 0; s < predictor.forests.size(); ++s) {
    const std::vector<DlibTree>& forest = predictor.forests[s];
    const std::vector<uint64_t>& anchors = predictor.anchors[s];
    const std::vector<Point2Df>& deltas = predictor.deltas[s];
    test::LbfStageRecipe stage;
    stage.tag = int(s);
    size_t leafColumns = 0;
    for (const DlibTree& tree : forest) leafColumns = std::max(leafColumns, tree.leaves.size());
    stage.rows = rows;
    stage.columns = int32_t(forest.size() * leafColumns);
    stage.weights.assign(size_t(stage.rows) * size_t(stage.columns), 0.0);
    for (size_t t = 0; t < forest.size(); ++t) {
      const DlibTree& tree = forest[t];
      test::LbfTreeRecipe lbf;
      const size_t splits = tree.splits.size();
      lbf.nodes.resize(2 * splits + 1);
      for (size_t k = 0; k < splits; ++k) {
        const DlibSplit& split = tree.splits[k];
        // P1 is dlib's second pixel at its own landmark; P2, dlib's first
        // pixel, is moved to the same landmark through the mean shape.
        const uint64_t a1 = anchors[split.idx1], a2 = anchors[split.idx2];
        const Point2Df& d1 = deltas[split.idx1];
        const Point2Df& d2 = deltas[split.idx2];
        test::LbfTreeNodeRecipe& node = lbf.nodes[k];
        node.leaf = false;
        node.landmark = int(a2);
        node.offset1X = float(d2.x + kRoundingShift);
        node.offset1Y = float(d2.y + kRoundingShift);
        node.offset2X = float(d1.x + initial[a1].x - initial[a2].x + kRoundingShift);
        node.offset2Y = float(d1.y + initial[a1].y - initial[a2].y + kRoundingShift);
        node.threshold = LbfThreshold(split.thresh);
      }
      // Leaves at nodes splits .. 2 splits in dlib's leaf order; one weight
      // column each, the derived points' rows the means of their points' rows.
      for (size_t leaf = 0; leaf < tree.leaves.size(); ++leaf) {
        lbf.nodes[splits + leaf].leaf = true;
        const std::vector<float>& shift = tree.leaves[leaf];
        const size_t column = t * leafColumns + leaf;
        for (size_t p = 0; p < points.size(); ++p) {
          double x = 0.0, y = 0.0;
          for (int i : points[p].dlibPoints) {
            x += shift[2 * size_t(i)];
            y += shift[2 * size_t(i) + 1];
          }
          const double count = double(points[p].dlibPoints.size());
          stage.weights[(2 * p) * size_t(stage.columns) + column] = x / count;
          stage.weights[(2 * p + 1) * size_t(stage.columns) + column] = y / count;
        }
      }
      stage.trees.push_back(std::move(lbf));
    }
    model.stages.push_back(std::move(stage));
  }
  return model;
}

int ConvertShapePredictorToLbf(const std::string& datPath, const std::string& dir, std::string* error) {
  DlibShapePredictor predictor;
  int code = ReadDlibShapePredictor(datPath, &predictor, error);
  if (code != 0) return code;
  errno = 0;
  code = CreateDirectories(dir, false);
  if (code != 0) {
    const std::string reason = errno == EEXIST ? " (a part of the path is not a folder)" : SystemReason(errno);
    return Fail(error, code, dir, "cannot create the output folder" + reason);
  }
  const test::LbfModelRecipe model = ConvertToLbf(predictor);
  const std::string base = dir + "/" + kLbfModelName;
  if ((code = WriteFile(base, test::WriteLbfModelText(model), error)) != 0) return code;
  for (size_t s = 0; s < model.stages.size(); ++s) {
    if ((code = WriteFile(base + "." + std::to_string(s), test::WriteLbfWeights(model.stages[s]), error)) != 0)
      return code;
  }
  Json::Value modelJson(Json::objectValue);
  modelJson["is_binary_model"] = false;
  modelJson["model"] = kLbfModelName;
  if ((code = WriteFile(dir + "/lbf_model.json", Styled(modelJson), error)) != 0) return code;
  Json::Value param(Json::objectValue);
  param["landmarks"] = Json::Value(Json::arrayValue);
  for (int id : ConvertedLandmarkIds()) param["landmarks"].append(id);
  param["output_stage_debug_image"] = false;
  param["output_random_forest_debug_image"] = false;
  param["infer_path"] = "";
  param["attribute_names"] = Json::Value(Json::arrayValue);
  if ((code = WriteFile(dir + "/lbf_param.json", Styled(param), error)) != 0) return code;
  // The converted model is derived from dlib's file: say where it came from.
  return WriteFile(base + ".NOTICE.txt",
                   "Converted from " + datPath +
                       " (dlib's 68-point shape predictor) by shape_predictor_to_lbf.\n"
                       "Its terms are those of the source file; on Debian see "
                       "/usr/share/doc/libdlib-data/copyright.\n",
                   error);
}

}  // namespace tools
}  // namespace tavri
