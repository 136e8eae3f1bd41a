#include "common/image/nv21_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/image/image_helper.h"
#include "common/image/vector_clones.h"
#include "common/utility/rounding.h"
#include "common/utility/status.h"

namespace tavri {
namespace nv21 {
namespace {

// "int" of the sampling rules: truncation toward zero (saturating).
inline int64_t Truncate(float v) { return TruncateToInt(double(v)); }
// "round" of the quarter-turn row table: 0.5 added to the single-precision
// value in double precision, then truncated.
inline int64_t RoundHalfInDouble(float v) { return TruncateToInt(double(v) + 0.5); }

inline int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The chroma terms of the colour conversion; the shifts of negative values
// round toward minus infinity.
inline int64_t RedFromV(int64_t v) { return (11 * (v - 128)) >> 3; }
inline int64_t GreenFromU(int64_t u) { return (173 * (u - 128)) >> 9; }
inline int64_t GreenFromV(int64_t v) { return (11 * (v - 128)) >> 4; }
inline int64_t BlueFromU(int64_t u) { return (887 * (u - 128)) >> 9; }

// Per-call tables, kept per thread so that their storage is reused from frame
// to frame.
struct Tables {
  std::vector<int32_t> lumaOffset;    // offset of a luma row, or of a luma column
  std::vector<int32_t> chromaOffset;  // offset of a chroma row, or of a chroma column
  std::vector<float> lumaOffsetF;     // lumaOffset in single precision
  std::vector<float> columnTerm;      // source column term per output row
  std::vector<int32_t> column;        // source column per output column
  std::vector<uint16_t> vu;           // chroma pairs of one output row, or of a band
};

// Output rows per band of the quarter-turn gather.
constexpr int64_t kBandRows = 16;

Tables& ScratchTables() {
  thread_local Tables tables;
  return tables;
}

struct RowWriter {
  unsigned char* r;
  unsigned char* g;
  unsigned char* b;
  unsigned char* gray;
};

// The margins of output row i, and the pointers to its first converted pixel.
RowWriter BeginRow(const Planes& planes, int64_t i, int64_t targetWidth, int64_t margin) {
  const int64_t stride = targetWidth + 2 * margin;
  const size_t start = size_t(i * stride);
  unsigned char* rows[4] = {planes.r + start, planes.g + start, planes.b + start,
                            planes.gray + start};
  if (margin > 0) {
    for (unsigned char* row : rows) {
      std::memset(row, 255, size_t(margin));
      std::memset(row + margin + targetWidth, 255, size_t(margin));
    }
  }
  return {rows[0] + margin, rows[1] + margin, rows[2] + margin, rows[3] + margin};
}

// The chroma pair V, U as one 16-bit value, V in the low byte.
inline uint16_t LoadPair(const unsigned char* p) {
  uint16_t pair;
  std::memcpy(&pair, p, sizeof(pair));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  pair = uint16_t((pair >> 8) | (pair << 8));
#endif
  return pair;
}

// r, g, b of one row from its luma and chroma pairs: the conversion of
// YuvToRgb in 16-bit lanes, a plain loop that compilers vectorise. Every
// product fits 16 bits except 887 * u', taken as the high half of
// (128 * u') * 887, which is the same floor((887 * u') / 512).
TAVRI_VECTOR_CLONES
void ColourRow(const unsigned char* __restrict y, const uint16_t* __restrict vu, int64_t n,
               unsigned char* __restrict r, unsigned char* __restrict g,
               unsigned char* __restrict b) {
  for (int64_t j = 0; j < n; ++j) {
    const int16_t luma = y[j];
    const int16_t v = int16_t(int16_t(vu[j] & 0xFF) - 128);
    const int16_t u = int16_t(int16_t(vu[j] >> 8) - 128);
    const int16_t red = int16_t(luma + (int16_t(11 * v) >> 3));
    const int16_t green = int16_t(luma - (int16_t(173 * u) >> 9) - (int16_t(11 * v) >> 4));
    const int16_t blue = int16_t(luma + ((int32_t(int16_t(u * 128)) * 887) >> 16));
    r[j] = (unsigned char)std::min<int16_t>(std::max<int16_t>(red, 0), 255);
    g[j] = (unsigned char)std::min<int16_t>(std::max<int16_t>(green, 0), 255);
    b[j] = (unsigned char)std::min<int16_t>(std::max<int16_t>(blue, 0), 255);
  }
}

// Rotation 0 or 180: a centred crop of the frame, fitted below the offset.
void ConvertStraight(const unsigned char* frame, const Config& c, const Planes& planes) {
  const int64_t w = c.frameWidth;
  const int64_t h = c.frameHeight;
  const int64_t tw = c.targetWidth;
  const int64_t th = c.targetHeight;
  const float percent = std::min(c.horizontalPercent, 1.0f);

  const int64_t b0 = Truncate(float(w) * percent);
  const float yf = float(h) * c.verticalOffset;
  int64_t cropWidth = b0;
  if (float((b0 * th) / tw) + yf > float(h)) cropWidth = (Truncate(float(h) - yf) * tw) / th;
  const int64_t x0 = (w - cropWidth) / 2;
  const int64_t y0 = Truncate(yf);
  const float step = float(cropWidth) / float(tw);
  // A half turn reverses both axes; the flip then undoes the column reversal.
  const bool mirror = c.rotation == 0 ? c.flip : !c.flip;

  Tables& tables = ScratchTables();
  tables.lumaOffset.resize(size_t(th));
  tables.chromaOffset.resize(size_t(th));
  for (int64_t i = 0; i < th; ++i) {
    const int64_t k = Truncate(float(i) * step);
    const int64_t y = Clamp(c.rotation == 0 ? y0 + k : h - 1 - y0 - k, 0, h - 1);
    tables.lumaOffset[size_t(i)] = int32_t(y * w);
    tables.chromaOffset[size_t(i)] = int32_t(w * h + (y / 2) * w);
  }
  tables.column.resize(size_t(tw));
  tables.vu.resize(size_t(tw));
  float position = float(x0);
  for (int64_t j = 0; j < tw; ++j) {
    const int64_t sampled = Truncate(position);
    position += step;
    const int64_t x = Clamp(mirror ? w - 1 - sampled : sampled, 0, w - 1);
    tables.column[size_t(j)] = int32_t(x);
  }

  const int32_t* column = tables.column.data();
  uint16_t* vu = tables.vu.data();
  for (int64_t i = 0; i < th; ++i) {
    const RowWriter out = BeginRow(planes, i, tw, c.margin);
    const unsigned char* luma = frame + tables.lumaOffset[size_t(i)];
    const unsigned char* chroma = frame + tables.chromaOffset[size_t(i)];
    for (int64_t j = 0; j < tw; ++j) {
      const int32_t x = column[j];
      out.gray[j] = luma[x];
      vu[j] = LoadPair(chroma + (x & ~1));
    }
    ColourRow(out.gray, vu, tw, out.r, out.g, out.b);
  }
}

// Rotation 90 or 270: output columns walk along the frame's rows (the crop
// runs along the frame's height), output rows along its columns.
void ConvertQuarterTurn(const unsigned char* frame, const Config& c, const Planes& planes) {
  const int64_t w = c.frameWidth;
  const int64_t h = c.frameHeight;
  const int64_t tw = c.targetWidth;
  const int64_t th = c.targetHeight;
  const float percent = std::min(c.horizontalPercent, 1.0f);

  const int64_t length = Truncate(float(h) * percent);
  const int64_t yoff = Truncate((1.0f - percent) * 0.5f * float(h));
  const float step = float(length) / float(tw);
  const int64_t last = yoff + length - 1;

  Tables& tables = ScratchTables();
  tables.lumaOffset.resize(size_t(tw));
  tables.lumaOffsetF.resize(size_t(tw));
  tables.chromaOffset.resize(size_t(tw));
  for (int64_t col = 0; col < tw; ++col) {
    int64_t row;
    if (c.rotation == 270 && !c.flip) {
      row = col == 0 ? last : RoundHalfInDouble(float(last) - float(col - 1) * step);
    } else if (c.rotation == 270) {
      row = col == tw - 1 ? last : RoundHalfInDouble(float(yoff) + float(col + 1) * step);
    } else if (!c.flip) {
      row = col == 0 ? yoff : RoundHalfInDouble(float(yoff) + float(col - 1) * step);
    } else {
      row = col == 0 ? last : RoundHalfInDouble(float(last) - float(col - 1) * step);
    }
    row = Clamp(row, 0, h - 1);
    tables.lumaOffset[size_t(col)] = int32_t(row * w);
    tables.lumaOffsetF[size_t(col)] = float(row * w);
    tables.chromaOffset[size_t(col)] = int32_t(w * h + (row / 2) * w);
  }

  // The column term of each output row. Terms beyond [-2, w + 1] sample
  // outside the frame whatever their value and are clamped below; limiting
  // them keeps the single-precision luma index inside the int range.
  tables.columnTerm.resize(size_t(th));
  const int64_t xs = Truncate(float(w) * c.verticalOffset);
  const int64_t xr = Truncate(float(w) * (1.0f - c.verticalOffset));
  const int64_t mirroredStart = xr - (length * th) / tw;
  for (int64_t r = 0; r < th; ++r) {
    float term;
    if (c.rotation == 270) {
      term = float(xs) + float(r) * step;
    } else if (!c.flip) {
      term = float(xr) - float(r) * step;
    } else {
      term = float(mirroredStart) + float(th - 1 - r) * step;
    }
    tables.columnTerm[size_t(r)] = std::min(std::max(term, -2.0f), float(w + 1));
  }

  const int32_t* rowOffset = tables.lumaOffset.data();
  const float* rowOffsetF = tables.lumaOffsetF.data();
  const int32_t* chromaRow = tables.chromaOffset.data();
  const int32_t lastColumn = int32_t(w - 1);
  tables.vu.resize(size_t(kBandRows * tw));
  uint16_t* vu = tables.vu.data();
  const float largestOffset = float(*std::max_element(rowOffset, rowOffset + tw));
  // Every luma index and every sum row*W + term is an integer a float holds.
  const bool exactOffsets = w * h + w + 2 <= (int64_t(1) << 24);

  // Output rows are gathered in bands: along an output row the samples lie
  // one per frame row, so a band walks each frame row once for all of its
  // output rows and keeps the band's rows and chroma pairs in cache.
  RowWriter out[kBandRows];
  int32_t bandColumn[kBandRows];  // the row's one source column, or -1
  float bandTerm[kBandRows];
  for (int64_t r0 = 0; r0 < th; r0 += kBandRows) {
    const int64_t rows = std::min(kBandRows, th - r0);
    bool oneColumnPerRow = true;
    for (int64_t k = 0; k < rows; ++k) {
      out[k] = BeginRow(planes, r0 + k, tw, c.margin);
      const float term = tables.columnTerm[size_t(r0 + k)];
      const double whole = std::floor(double(term));
      // The column is taken on the whole luma index row*W + term in single
      // precision. When the fraction of term is more than one float spacing
      // (at the largest index) below 1, that sum truncates to row*W +
      // floor(term) on every frame row, and a negative term clamps to column
      // 0 on every row: then one column serves the whole output row.
      // Otherwise each pixel's index is computed as it stands.
      const float top = largestOffset + term;
      const double spacing = double(std::nextafter(top, INFINITY)) - double(top);
      bandTerm[k] = term;
      bandColumn[k] = -1;
      if (exactOffsets && (term < 0.0f || double(term) - whole < 1.0 - spacing)) {
        bandColumn[k] = int32_t(Clamp(int64_t(whole), 0, lastColumn));
      } else {
        oneColumnPerRow = false;
      }
    }
    int64_t col = 0;
    if (oneColumnPerRow) {
      // Four output columns at a time, so that each output row receives one
      // store of four grey values and one of four chroma pairs.
      for (; col + 4 <= tw; col += 4) {
        const unsigned char* l0 = frame + rowOffset[col];
        const unsigned char* l1 = frame + rowOffset[col + 1];
        const unsigned char* l2 = frame + rowOffset[col + 2];
        const unsigned char* l3 = frame + rowOffset[col + 3];
        const unsigned char* p0 = frame + chromaRow[col];
        const unsigned char* p1 = frame + chromaRow[col + 1];
        const unsigned char* p2 = frame + chromaRow[col + 2];
        const unsigned char* p3 = frame + chromaRow[col + 3];
        for (int64_t k = 0; k < rows; ++k) {
          const int32_t x = bandColumn[k];
          const int32_t xe = x & ~1;
          unsigned char* gray = out[k].gray + col;
          gray[0] = l0[x];
          gray[1] = l1[x];
          gray[2] = l2[x];
          gray[3] = l3[x];
          uint16_t* pair = vu + k * tw + col;
          pair[0] = LoadPair(p0 + xe);
          pair[1] = LoadPair(p1 + xe);
          pair[2] = LoadPair(p2 + xe);
          pair[3] = LoadPair(p3 + xe);
        }
      }
    }
    for (; col < tw; ++col) {
      const unsigned char* luma = frame + rowOffset[col];
      const unsigned char* pairs = frame + chromaRow[col];
      for (int64_t k = 0; k < rows; ++k) {
        int32_t x = bandColumn[k];
        if (x < 0) {
          const int32_t index = int32_t(rowOffsetF[col] + bandTerm[k]);
          x = std::min(std::max(index - rowOffset[col], int32_t(0)), lastColumn);
        }
        out[k].gray[col] = luma[x];
        vu[k * tw + col] = LoadPair(pairs + (x & ~1));
      }
    }
    for (int64_t k = 0; k < rows; ++k) {
      ColourRow(out[k].gray, vu + k * tw, tw, out[k].r, out[k].g, out[k].b);
    }
  }
}

}  // namespace

void Convert(const unsigned char* frame, const Config& config, const Planes& planes) {
  if (config.rotation == 90 || config.rotation == 270) {
    ConvertQuarterTurn(frame, config, planes);
  } else {
    ConvertStraight(frame, config, planes);
  }
}

}  // namespace nv21

int YuvToRgb(int y, int u, int v, int* r, int* g, int* b) {
  if (r == nullptr || g == nullptr || b == nullptr) return status::kInvalidValue;
  // In 64 bits: defined for every int argument.
  const int64_t y64 = y, u64 = u, v64 = v;
  *r = int(nv21::Clamp(y64 + nv21::RedFromV(v64), 0, 255));
  *g = int(nv21::Clamp(y64 - nv21::GreenFromU(u64) - nv21::GreenFromV(v64), 0, 255));
  *b = int(nv21::Clamp(y64 + nv21::BlueFromU(u64), 0, 255));
  return status::kOk;
}

}  // namespace tavri
