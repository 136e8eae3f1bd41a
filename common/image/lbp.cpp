/*
 * Turns a grey image into local binary pattern codes. LbpParam carries the settings to and from
 * JSON; Init checks them and builds the bit values and uniform-pattern tables that the const
 * compute methods then only read, so it has to run first. Both compute methods let PrepareCodes
 * create the output and list the neighbour offsets, then build one code per pixel. ComputeLbp8
 * reads the nearest pixels through precomputed indexes, with a fast path for the interior, while
 * ComputeLbp interpolates and takes any point number Init accepts.
 */
#include "common/image/lbp.h"

#include <cmath>

#include "common/config/json_config_helper.h"
#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {
namespace {

// For every coordinate 0..size-1 the index read at coordinate + offset + 0.5
// truncated toward zero, or -1 outside [0, size).
std::vector<int> NearestIndexes(unsigned size, double offset) {
  std::vector<int> indexes(size);
  for (unsigned i = 0; i < size; ++i) {
    const double position = static_cast<double>(i) + offset + 0.5;
    // The lower limit is -1 because truncation moves everything between -1 and 0 to index 0. For
    // size 4, offset -1 at coordinate 0 gives -0.5 and reads index 0, while offset 1 at coordinate
    // 3 gives 4.5 and is outside.
    indexes[i] = (position > -1.0 && position < static_cast<double>(size)) ? static_cast<int>(position) : -1;
  }
  return indexes;
}

}  // namespace

int LbpParam::FromJson(const Json::Value& value) {
  return CatchJsonErrors([&]() {
    JsonConfigHelper config;
    config = value;
    // Values are read into locals and copied to the fields only after the last read, so an error
    // on the way leaves the parameters as they were.
    int radius = 0, points = 0;
    bool uniform = false;
    config.GetInt("lbp_radius", &radius);
    config.GetInt("lbp_point_number", &points);
    config.GetBool("lbp_enable_uniform_mode", &uniform);
    mRadius = radius;
    mPointNumber = points;
    mUniform = uniform;
    return status::kOk;
  });
}

int LbpParam::ToJson(Json::Value* value) const {
  (*value)["lbp_radius"] = mRadius;
  (*value)["lbp_point_number"] = mPointNumber;
  (*value)["lbp_enable_uniform_mode"] = mUniform;
  return status::kOk;
}

int Lbp::Apply(const ImageBase<unsigned char>&, ImageBase<unsigned char>*) const {
  return status::kNotSupported;
}

int Lbp::ApplyGeneral(const ImageBase<unsigned char>&, ImageBase<double>*) const {
  return status::kNotSupported;
}

int Lbp::Init(const FilterParam& param) {
  TAVRI_LOG(kLogWarning) << "TARGET_MINIMAL is enabled, FilterParam type may not be the same type of LbpParam";
  // Cleared before the checks, so after a refused Init GetBinNumber returns 0 and ComputeLbp
  // refuses to run.
  mInitialised = false;
  // The pointer form of the cast gives null for another parameter type instead of throwing.
  const LbpParam* lbpParam = dynamic_cast<const LbpParam*>(&param);
  if (!lbpParam) return status::kLbpParamInvalid;
  const int32_t p = lbpParam->mPointNumber;
  // Checked while still signed; after the conversion below, a negative radius would pass as a huge
  // positive one.
  if (p % 4 != 0 || p < 4 || p > 16 || lbpParam->mRadius <= 0) return status::kLbpParamInvalid;

  mPointNumber = static_cast<uint32_t>(p);
  mRadius = static_cast<uint32_t>(lbpParam->mRadius);
  mUniform = lbpParam->mUniform;
  // One entry more than there are bits: the last, 2^P, is the number of possible codes and serves
  // as the rotation limit and the plain bin count.
  mPowers.resize(mPointNumber + 1);
  for (uint32_t i = 0; i <= mPointNumber; ++i) mPowers[i] = 1u << i;
  // Entries from an earlier Init with another point number must not survive, since a missing code
  // is what marks a pattern as non-uniform.
  mUniformMap.clear();
  if (mPointNumber == 8) mUniformTable8.fill(0);

  if (mUniform) {
    const uint32_t top = mPowers[mPointNumber];
    auto assign = [&](uint32_t code, uint32_t bin) {
      mUniformMap[code] = static_cast<double>(bin);
      if (mPointNumber == 8) mUniformTable8[code] = static_cast<uint8_t>(bin);
    };
    uint32_t c = 0;
    for (uint32_t i = 0; i + 1 < mPointNumber; ++i) {
      // P rotations bring c back to its start, so adding the next power makes the run of ones one
      // longer: 1, then 3, then 7. For P = 8, code 2 gets bin 1, code 1 bin 8 and code 6 bin 9.
      c += mPowers[i];
      for (uint32_t j = 0; j < mPointNumber; ++j) {
        c *= 2;  // rotate left within P bits
        // The bit pushed out at the top returns as bit 0: for P = 8, 192 doubles to 384 and
        // becomes 384 - 256 + 1 = 129.
        if (c >= top) c = c - top + 1;
        assign(c, i * mPointNumber + j + 1);
      }
    }
    // All zeros and all ones do not change under rotation, so they get one bin each after the
    // runs: 57 and 58 for P = 8.
    assign(0, mPointNumber * (mPointNumber - 1) + 1);
    assign(top - 1, mPointNumber * (mPointNumber - 1) + 2);
  }
  mInitialised = true;
  return status::kOk;
}

uint32_t Lbp::GetBinNumber() const {
  // Bin 0 for non-uniform patterns, P(P-1) for the runs and two for the constant codes: 59 for P =
  // 8, against 256 without the mapping.
  if (!mInitialised) return 0;
  return mUniform ? mPointNumber * (mPointNumber - 1) + 3 : mPowers[mPointNumber];
}

double Lbp::UniformBin(uint32_t code) const {
  auto it = mUniformMap.find(code);
  return it == mUniformMap.end() ? 0.0 : it->second;
}

// An empty image succeeds with no offsets, which the callers take as the sign to stop.
// GetCirclePoints appends, so offsets must come in empty.
template <typename Code>
int Lbp::PrepareCodes(const ImageBase<unsigned char>& gray, ImageBase<Code>* codes,
                      std::vector<Point2Df>* offsets) const {
  if (gray.GetChannels() != 1) return status::kWrongChannelCount;
  const int created = codes->Create(gray.GetWidth(), gray.GetHeight(), 1);
  if (created != 0) return created;
  if (gray.GetWidth() > 0 && gray.GetHeight() > 0)
    GetCirclePoints(0.0, 0.0, mRadius, static_cast<int>(mPointNumber), offsets);
  return status::kOk;
}

int Lbp::ComputeLbp8(const ImageBase<unsigned char>& gray, ImageBase<unsigned char>* codes) const {
  if (mPointNumber != 8) return status::kNotSupported;
  std::vector<Point2Df> offsets;
  const int prepared = PrepareCodes(gray, codes, &offsets);
  if (prepared != 0 || offsets.empty()) return prepared;
  const unsigned width = gray.GetWidth(), height = gray.GetHeight();
  // Column and row of a neighbour do not depend on each other, so one index list per axis replaces
  // the rounding at every pixel.
  std::vector<int> columns[8], rows[8];
  for (int k = 0; k < 8; ++k) {
    columns[k] = NearestIndexes(width, offsets[k].x);
    rows[k] = NearestIndexes(height, offsets[k].y);
  }
  // Where every neighbour index is the pixel's own plus a fixed offset (the
  // interior), the code is read through constant pointer offsets.
  int columnShift[8], rowShift[8];
  for (int k = 0; k < 8; ++k) {
    // The shift is taken from the middle of the image, but a poor sample there does no harm:
    // regular compares every index with it, and a mismatch only selects the slower path.
    columnShift[k] = columns[k][width / 2] - static_cast<int>(width / 2);
    rowShift[k] = rows[k][height / 2] - static_cast<int>(height / 2);
  }
  // Also rejects border pixels whose index was truncated to 0: with shift -1, coordinate 0 reads
  // index 0, not -1.
  auto regular = [](const std::vector<int>* indexes, const int* shift, unsigned i) {
    for (int k = 0; k < 8; ++k)
      if (indexes[k][i] < 0 || indexes[k][i] != static_cast<int>(i) + shift[k]) return false;
    return true;
  };
  std::vector<unsigned char> regularColumn(width);
  for (unsigned x = 0; x < width; ++x) regularColumn[x] = regular(columns, columnShift, x);
  ptrdiff_t shift[8];
  // Widened to a signed type before multiplying, since a negative row shift times the unsigned
  // width would wrap. One row up and one column left at width 100 gives -101.
  for (int k = 0; k < 8; ++k) shift[k] = static_cast<ptrdiff_t>(rowShift[k]) * width + columnShift[k];

  const unsigned char* in = gray.GetData();
  unsigned char* out = codes->GetData();
  for (unsigned y = 0; y < height; ++y) {
    const unsigned char* line = in + static_cast<size_t>(y) * width;
    unsigned char* outLine = out + static_cast<size_t>(y) * width;
    const bool regularRow = regular(rows, rowShift, y);
    const unsigned char* neighbourLines[8];
    for (int k = 0; k < 8; ++k)
      neighbourLines[k] = rows[k][y] < 0 ? nullptr : in + static_cast<size_t>(rows[k][y]) * width;
    for (unsigned x = 0; x < width; ++x) {
      const unsigned char centre = line[x];
      unsigned code = 0;
      // A regular row and column together mean all eight neighbours lie inside the image, so no
      // bounds are tested here.
      if (regularRow && regularColumn[x]) {
        const unsigned char* p = line + x;
        for (int k = 0; k < 8; ++k) code |= static_cast<unsigned>(p[shift[k]] > centre) << k;
      } else {
        for (int k = 0; k < 8; ++k) {
          const int column = columns[k][x];
          // An outside neighbour counts as 0, which is never brighter than the centre, so skipping
          // it leaves the same clear bit.
          if (neighbourLines[k] && column >= 0 && neighbourLines[k][column] > centre) code |= 1u << k;
        }
      }
      // Both results fit a byte: a plain code is at most 255 and a uniform bin at most 58.
      outLine[x] = mUniform ? mUniformTable8[code] : static_cast<unsigned char>(code);
    }
  }
  return status::kOk;
}

int Lbp::ComputeLbp(const ImageBase<unsigned char>& gray, ImageBase<double>* codes) const {
  if (!mInitialised) return status::kNotInitialized;
  std::vector<Point2Df> offsets;
  const int prepared = PrepareCodes(gray, codes, &offsets);
  if (prepared != 0 || offsets.empty()) return prepared;
  const unsigned width = gray.GetWidth(), height = gray.GetHeight();
  const unsigned char* in = gray.GetData();
  double* out = codes->GetData();
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const unsigned char centre = in[static_cast<size_t>(y) * width + x];
      uint32_t code = 0;
      for (uint32_t k = 0; k < mPointNumber; ++k) {
        // The sum is done in floating point, so a position left of or above the image is passed on
        // as a negative number and does not wrap.
        const unsigned char sample = gray.GetBilinearPixel(0, x + offsets[k].x, y + offsets[k].y);
        // The sample is held as a whole number and must be strictly greater, so a flat area gives
        // code 0.
        if (sample > centre) code |= mPowers[k];
      }
      out[static_cast<size_t>(y) * width + x] = mUniform ? UniformBin(code) : static_cast<double>(code);
    }
  }
  return status::kOk;
}

int GetCirclePoints(double cx, double cy, double radius, int count, std::vector<Point2Df>* out) {
  for (int k = 0; k < count; ++k) {
    // The constant makes the whole product floating point, so k / count is not cut to an integer.
    // For count 4 and radius 1 the points are about (1, 0), (0, 1), (-1, 0) and (0, -1).
    const double angle = 2 * kPi * k / count;
    Point2Df p;
    p.x = cx + radius * std::cos(angle);
    p.y = cy + radius * std::sin(angle);
    out->push_back(p);
  }
  return 0;
}

}  // namespace tavri
