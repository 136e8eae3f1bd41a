// The geometric operations of ImageBaseCImg that work directly on the
// planar buffers: nearest-neighbour resizing, mirroring, cropping, quarter
// turns, pasting, canvas growth, blocks, concatenation, montage and value
// stretching. Corner arithmetic is done in int64_t.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <type_traits>

#include "common/image/image_detail.h"
#include "common/utility/rounding.h"

namespace tavri {
namespace image_detail {
namespace {

// The sizes are widened to size_t so that offsets built from them are not computed in 32 bits.
// Pixel (x, y) of channel c lies at c * plane + y * width + x, which the functions below rely on.
struct Planes {
  size_t width;
  size_t height;
  size_t channels;
  // Elements, not bytes, from the start of one channel to the next.
  size_t plane;
};

// Widening happens before the multiplication, so width * height is formed in size_t.
template <typename T>
Planes PlanesOf(const ImageBase<T>& image) {
  Planes p;
  p.width = image.GetWidth();
  p.height = image.GetHeight();
  p.channels = image.GetChannels();
  p.plane = p.width * p.height;
  return p;
}

// True when there is no buffer or a dimension is zero. Most operations here turn such an input
// into an empty output and report what Clear returns.
template <typename T>
bool IsEmptyImage(const ImageBase<T>& image) {
  return image.GetData() == nullptr || image.GetWidth() == 0 || image.GetHeight() == 0 ||
         image.GetChannels() == 0;
}

// dst[i] = row[columns[i]]; the buffers do not overlap.
template <typename T>
void GatherRow(T* __restrict dst, const T* __restrict row, const uint32_t* __restrict columns, size_t n) {
  // Groups of four first, then the remainder: for n = 10 the first loop handles 0 to 7 and the
  // second 8 and 9. Each entry of columns must be a valid index into row, as nothing is checked
  // here.
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const T a = row[columns[i]];
    const T b = row[columns[i + 1]];
    const T c = row[columns[i + 2]];
    const T d = row[columns[i + 3]];
    dst[i] = a;
    dst[i + 1] = b;
    dst[i + 2] = c;
    dst[i + 3] = d;
  }
  for (; i < n; ++i) dst[i] = row[columns[i]];
}

}  // namespace

// The column choice is computed once and reused for the rows of all channels. The pixels are
// written through an OutputImage built from both images, and Finish is called once they are
// complete; an error from Create is returned before anything is written.
template <typename T>
int ResizeNearest(const ImageBase<T>& image, unsigned width, unsigned height, ImageBase<T>* out) {
  const Planes in = PlanesOf(image);
  if (IsEmptyImage(image) || width == 0 || height == 0) return out->Clear();
  // Output column i reads source column floor(i*W/width); row j likewise.
  std::vector<uint32_t> columns(width);
  // The product is taken in 64 bits. Since i < width, the result stays below the source width:
  // going from 4 to 6 columns gives 0, 0, 1, 2, 2, 3.
  for (size_t i = 0; i < width; ++i) columns[i] = uint32_t(uint64_t(i) * in.width / width);
  OutputImage<T> result(image, out);
  // The last argument is false where the loops write the complete result, as here; other callers
  // pass true when some pixels may stay unwritten and must read as 0.
  const int rtn = result.Create(width, height, unsigned(in.channels), false);
  if (rtn != 0) return rtn;
  const T* src = image.GetData();
  T* dst = result.Data();
  const uint32_t* column = columns.data();
  for (size_t c = 0; c < in.channels; ++c) {
    // No real row has this number, so the first row of a channel is gathered from the source and
    // not copied from the last row of the channel before.
    size_t previous = size_t(-1);
    for (size_t j = 0; j < height; ++j) {
      // Source rows never go backwards as j grows, so comparing with the previous one is enough to
      // find repeats.
      const size_t sourceRow = size_t(uint64_t(j) * in.height / height);
      if (sourceRow == previous) {
        // Enlarging: this row repeats the one above.
        std::memcpy(dst, dst - width, width * sizeof(T));
      } else {
        GatherRow(dst, src + c * in.plane + sourceRow * in.width, column, width);
      }
      previous = sourceRow;
      // Not reset per channel: the output planes follow one another without gaps, so the pointer
      // moves straight into the next one.
      dst += width;
    }
  }
  return result.Finish();
}

// Swaps left and right within each row. The two paths give the same pixels; the in-place one needs
// no second buffer.
template <typename T>
int Mirror(const ImageBase<T>& image, ImageBase<T>* out) {
  if (IsEmptyImage(image)) return out->Clear();
  const Planes in = PlanesOf(image);
  // This case must be split off, because the path below gives out a fresh buffer before it reads
  // the source.
  if (out == &image) {
    T* row = out->GetData();
    // Channels are stored one after another, so height * channels consecutive rows cover the whole
    // buffer.
    for (size_t r = 0; r < in.height * in.channels; ++r, row += in.width) std::reverse(row, row + in.width);
    return status::kOk;
  }
  const int rtn = out->CreateUninitialized(unsigned(in.width), unsigned(in.height), unsigned(in.channels));
  if (rtn != 0) return rtn;
  const T* src = image.GetData();
  T* dst = out->GetData();
  for (size_t r = 0; r < in.height * in.channels; ++r, src += in.width, dst += in.width) {
    std::reverse_copy(src, src + in.width, dst);
  }
  return status::kOk;
}

// The result has the requested size wherever the region lies; what falls outside the image is 0.
// The code clips the region to the image and copies the remaining part row by row.
template <typename T>
int Crop(const ImageBase<T>& image, ImageBase<T>* out, int x, int y, unsigned width, unsigned height) {
  if (IsEmptyImage(image) || width == 0 || height == 0) return out->Clear();
  const Planes in = PlanesOf(image);
  // Part of the region inside the image, in image coordinates [left, right) x [top, bottom).
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  // Widened before adding, so an x near the largest int cannot overflow.
  const int64_t right = std::min<int64_t>(int64_t(x) + width, int64_t(in.width));
  const int64_t bottom = std::min<int64_t>(int64_t(y) + height, int64_t(in.height));
  // True when clipping changed none of the four edges. The copy then covers the full result, and
  // the zero fill requested below can be left out.
  const bool inside = left == x && top == y && right == int64_t(x) + width && bottom == int64_t(y) + height;
  OutputImage<T> result(image, out);
  const int rtn = result.Create(width, height, unsigned(in.channels), !inside);
  if (rtn != 0) return rtn;
  // A region wholly outside the image has its edges crossed or touching after clipping, and the
  // result stays all zero.
  if (left < right && top < bottom) {
    const T* src = image.GetData();
    T* dst = result.Data();
    const size_t outPlane = size_t(width) * height;
    const size_t count = size_t(right - left) * sizeof(T);
    for (size_t c = 0; c < in.channels; ++c) {
      for (int64_t sy = top; sy < bottom; ++sy) {
        // The source column is left, the output column left - x. With x = -2 and width 4 on a wide
        // enough image, left is 0 and right is 2, so source columns 0 and 1 go to output columns 2
        // and 3.
        std::memcpy(dst + c * outPlane + size_t(sy - y) * width + size_t(left - x),
                    src + c * in.plane + size_t(sy) * in.width + size_t(left), count);
      }
    }
  }
  return result.Finish();
}

// The canvas keeps the size of the input even for a quarter turn. The turned picture is centred on
// it, what sticks out is cut off, and the uncovered pixels stay 0.
template <typename T>
int QuarterTurn(const ImageBase<T>& image, ImageBase<T>* out, int degrees) {
  if (IsEmptyImage(image)) return out->Clear();
  const Planes in = PlanesOf(image);
  const int64_t w = int64_t(in.width);
  const int64_t h = int64_t(in.height);
  OutputImage<T> result(image, out);
  // A quarter turn of a non-square image leaves part of the canvas uncovered, hence the fill for
  // 90 and 270; 0 and 180 write each pixel.
  const int rtn = result.Create(unsigned(w), unsigned(h), unsigned(in.channels), degrees == 90 || degrees == 270);
  if (rtn != 0) return rtn;
  const T* src = image.GetData();
  T* dst = result.Data();
  // Integer divisions rounding toward zero.
  const int64_t dw = (w - h) / 2;
  // Rounding toward zero keeps dh equal to -dw for odd differences too: 4 x 2 gives dw = 1 and dh
  // = -1, while 3 x 2 gives 0 and 0.
  const int64_t dh = (h - w) / 2;
  for (size_t c = 0; c < in.channels; ++c) {
    const T* s = src + c * in.plane;
    T* d = dst + c * in.plane;
    switch (degrees) {
      case 0:
        std::memcpy(d, s, in.plane * sizeof(T));
        break;
      case 180:
        for (int64_t y = 0; y < h; ++y) {
          // Both axes run backwards, so output (0, 0) takes the last pixel of the plane.
          for (int64_t x = 0; x < w; ++x) d[y * w + x] = s[(h - 1 - y) * w + (w - 1 - x)];
        }
        break;
      case 90:
        // out(x, y) = in(y - dh, h - 1 + dw - x) where that lies inside.
        for (int64_t y = 0; y < h; ++y) {
          const int64_t sx = y - dh;
          // The source column depends on y alone, so one test skips an output row that lies beside
          // the turned picture.
          if (sx < 0 || sx >= w) continue;
          for (int64_t x = 0; x < w; ++x) {
            // For a 4 x 2 image this is 2 - x, so output columns 1 and 2 read source rows 1 and 0,
            // and columns 0 and 3 stay 0.
            const int64_t sy = h - 1 + dw - x;
            if (sy >= 0 && sy < h) d[y * w + x] = s[sy * w + sx];
          }
        }
        break;
      case 270:
        // out(x, y) = in(w - 1 + dh - y, x - dw) where that lies inside.
        for (int64_t y = 0; y < h; ++y) {
          // For a 4 x 2 image this is 2 - y, and the source row below is x - 1.
          const int64_t sx = w - 1 + dh - y;
          if (sx < 0 || sx >= w) continue;
          for (int64_t x = 0; x < w; ++x) {
            const int64_t sy = x - dw;
            if (sy >= 0 && sy < h) d[y * w + x] = s[sy * w + sx];
          }
        }
        break;
      default:
        return status::kInvalidValue;
    }
  }
  return result.Finish();
}

namespace {

// CImg's cubic interpolation along one axis (Catmull-Rom through four samples).
template <typename F>
inline F Cubic(F p, F c, F n, F a, float t) {
  // Gives c at t = 0 and n at t = 1, with p and a shaping the curve between them. It can leave the
  // range of its samples: for 0, 10, 10, 0 and t = 0.5 it gives 11.25, which is why the caller
  // limits the final value.
  return c + 0.5f * (t * (-p + n) + t * t * (2 * p - 5 * c + 4 * n - a) + t * t * t * (-p + 3 * c - 3 * n + a));
}

}  // namespace

// Works backwards: for each output pixel it finds the position it came from and interpolates
// there, so the result has no holes. Sixteen neighbours are used, first along four rows and then
// down the four row results.
template <typename T>
int RotateBicubic(const ImageBase<T>& image, ImageBase<T>* out, float degrees, float cx, float cy) {
  // Single precision for 8-bit images, double for double images, as CImg.
  using F = typename std::conditional<std::is_same<T, unsigned char>::value, float, double>::type;
  if (IsEmptyImage(image)) return out->Clear();
  // Without this check a non-finite centre would quietly produce a picture of zeros.
  if (!std::isfinite(cx) || !std::isfinite(cy)) return status::kInvalidValue;
  const Planes in = PlanesOf(image);
  // Signed, because neighbour coordinates can be negative and are compared with these.
  const int w = int(in.width);
  const int h = int(in.height);
  OutputImage<T> result(image, out);
  const int rtn = result.Create(unsigned(w), unsigned(h), unsigned(in.channels), false);
  if (rtn != 0) return rtn;
  const float rad = static_cast<float>(degrees * 3.14159265358979323846 / 180.0);
  const float ca = std::cos(rad);
  const float sa = std::sin(rad);
  const T* src = image.GetData();
  T* dst = result.Data();
  for (size_t c = 0; c < in.channels; ++c) {
    const T* plane = src + c * in.plane;
    // Pixels outside the image count as 0.
    auto at = [&](int x, int y) -> F { return (x < 0 || y < 0 || x >= w || y >= h) ? F(0) : F(plane[y * w + x]); };
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const float xc = x - cx;
        const float yc = y - cy;
        // With degrees = 90, the output pixel one to the right of the centre reads the source one
        // above it. The picture therefore turns clockwise as seen, with y pointing down.
        const float fx = cx + xc * ca + yc * sa;
        const float fy = cy - xc * sa + yc * ca;
        // A position that is NaN, as an infinite angle gives, fails the comparisons below and
        // keeps this 0, so it is never converted to int.
        T value = T(0);
        // Beyond two pixels outside every neighbour is 0, and so is the result.
        if (fx > -3.0f && fy > -3.0f && fx < w + 2.0f && fy < h + 2.0f) {
          // Rounds down, since int() alone rounds toward zero: -0.5 gives -1 with dx = 0.5. An
          // exact -1.0 gives -2 with dx = 1, where the cubic returns the same sample.
          const int ix = int(fx) - (fx >= 0 ? 0 : 1);
          const int iy = int(fy) - (fy >= 0 ? 0 : 1);
          const float dx = fx - ix;
          const float dy = fy - iy;
          F rows[4];
          // Any of the sixteen neighbours can start the range; the loop extends it over the
          // others.
          F lo = at(ix - 1, iy - 1);
          F hi = lo;
          for (int k = 0; k < 4; ++k) {
            const int yy = iy - 1 + k;
            const F p = at(ix - 1, yy), q = at(ix, yy), n = at(ix + 1, yy), a = at(ix + 2, yy);
            lo = std::min({lo, p, q, n, a});
            hi = std::max({hi, p, q, n, a});
            rows[k] = Cubic<F>(p, q, n, a, dx);
          }
          // Limited to the range of the sixteen neighbours; 8-bit images keep the integer part.
          const F v = std::min(std::max(Cubic<F>(rows[0], rows[1], rows[2], rows[3], dy), lo), hi);
          // The limits come from existing pixels or 0, so the value fits the pixel type. For bytes
          // the cast drops the fraction: 99.9 becomes 99.
          value = static_cast<T>(v);
        }
        dst[c * in.plane + size_t(y) * w + x] = value;
      }
    }
  }
  return result.Finish();
}

// Writes the overlap of the rectangle, the image and the source, without scaling. A rectangle that
// misses the image is an error, whereas one that meets it only where src has no pixels succeeds
// and changes nothing.
template <typename T>
int Paste(ImageBase<T>* image, const ImageBase<T>& src, const Rect& rect) {
  if (image->GetChannels() != src.GetChannels()) return status::kWrongChannelCount;
  const Planes dstPlanes = PlanesOf(*image);
  const int64_t top = std::max<int64_t>(rect.y, 0);
  const int64_t bottom = std::min<int64_t>(int64_t(rect.y) + rect.height, int64_t(dstPlanes.height));
  const int64_t left = std::max<int64_t>(rect.x, 0);
  // The first of two clips, here against the image. A 5 x 5 rectangle at (8, 8) on a 10 x 10 image
  // leaves columns 8 and 9.
  const int64_t right = std::min<int64_t>(int64_t(rect.x) + rect.width, int64_t(dstPlanes.width));
  if (top >= bottom || left >= right) return status::kInvalidValue;
  // Only the pixels that also lie inside src.
  const Planes srcPlanes = PlanesOf(src);
  const int64_t x0 = std::max<int64_t>(left, rect.x);
  const int64_t x1 = std::min<int64_t>(right, int64_t(rect.x) + int64_t(srcPlanes.width));
  const int64_t y0 = std::max<int64_t>(top, rect.y);
  const int64_t y1 = std::min<int64_t>(bottom, int64_t(rect.y) + int64_t(srcPlanes.height));
  if (x0 >= x1 || y0 >= y1) return status::kOk;
  ImageBaseCImg<T> copy;
  const T* from = src.GetData();
  // Pasting an image onto itself would read rows that earlier iterations have already overwritten,
  // and memcpy does not allow overlapping ranges, so the source is copied first.
  if (&src == image) {
    const int rtn = copy.CreateFromData(from, unsigned(srcPlanes.width), unsigned(srcPlanes.height),
                                        unsigned(srcPlanes.channels));
    if (rtn != 0) return rtn;
    from = copy.GetData();
  }
  T* to = image->GetData();
  const size_t count = size_t(x1 - x0) * sizeof(T);
  for (size_t c = 0; c < dstPlanes.channels; ++c) {
    for (int64_t py = y0; py < y1; ++py) {
      // The source offset is measured from the rectangle's own corner: with rect.x = -1, x0 is 0
      // and the copy starts at source column 1.
      std::memcpy(to + c * dstPlanes.plane + size_t(py) * dstPlanes.width + size_t(x0),
                  from + c * srcPlanes.plane + size_t(py - rect.y) * srcPlanes.width + size_t(x0 - rect.x), count);
    }
  }
  return status::kOk;
}

// The new canvas is filled separately and swapped in last, so an error on the way leaves the image
// as it was.
template <typename T>
int ResizeCanvas(ImageBaseCImg<T>* image, unsigned width, unsigned height) {
  ImageBaseCImg<T> canvas;
  int rtn = canvas.Create(width, height, image->GetChannels());
  if (rtn != 0) return rtn;
  // Placed at the top left. Taking the smaller of both sizes cuts off the right and bottom when
  // shrinking; when growing, the added area keeps the canvas's initial zeros.
  rtn = canvas.Paste(*image, Rect(0, 0, std::min(width, image->GetWidth()), std::min(height, image->GetHeight())));
  if (rtn != 0) return rtn;
  return image->Swap(canvas);
}

// Fills blocks row by row, so block (column j, row i) is at i * n + j. Steps may be smaller than
// the block size, and neighbouring blocks then overlap.
template <typename T>
int SplitIntoBlocks(const ImageBase<T>& image, std::vector<ImageBaseCImg<T>>* blocks, unsigned blockWidth,
                    unsigned blockHeight, unsigned stepX, unsigned stepY) {
  const uint64_t w = image.GetWidth();
  const uint64_t h = image.GetHeight();
  if (w == 0 || h == 0) {
    blocks->clear();
    return status::kOk;
  }
  // A step of 0 means blocks set edge to edge. If the block size is 0 as well there is no way to
  // advance, and the call is refused before the division.
  const uint64_t sx = stepX != 0 ? stepX : blockWidth;
  const uint64_t sy = stepY != 0 ? stepY : blockHeight;
  if (sx == 0 || sy == 0) return status::kInvalidValue;
  // A remainder of at least half a step gives one more block.
  const uint64_t n = (w - 1 + sx / 2) / sx;
  // For 100 pixels and a step of 30, (99 + 15) / 30 = 3 blocks, starting at 0, 30 and 60.
  const uint64_t m = (h - 1 + sy / 2) / sy;
  blocks->resize(size_t(n * m));
  for (uint64_t i = 0; i < m; ++i) {
    for (uint64_t j = 0; j < n; ++j) {
      const uint64_t x = j * sx;
      const uint64_t y = i * sy;
      // The last column runs to the image's edge whatever blockWidth says, so it can be wider or
      // narrower than the others: 100 pixels in steps of 30 end with a block of 40.
      const unsigned bw = j + 1 == n ? unsigned(w - x) : blockWidth;
      const unsigned bh = i + 1 == m ? unsigned(h - y) : blockHeight;
      const int rtn = image.GetCrop(&(*blocks)[size_t(i * n + j)], ClampToInt(int64_t(x)), ClampToInt(int64_t(y)),
                                    bw, bh);
      // The blocks cut before a failure stay in the vector.
      if (rtn != 0) return rtn;
    }
  }
  return status::kOk;
}

// Measures all parts first, then pastes them onto one canvas at a growing offset. The canvas is
// separate from the image, which may therefore be one of the parts.
template <typename T>
int Concatenate(ImageBaseCImg<T>* image, const std::vector<ImageBaseCImg<T>>& images, bool horizontal) {
  std::set<unsigned> channelCounts;
  uint64_t along = 0;
  unsigned across = 0;
  for (const ImageBaseCImg<T>& part : images) {
    // Empty parts have no channel count and do not take part in the comparison.
    if (part.GetChannels() != 0) channelCounts.insert(part.GetChannels());
    along += horizontal ? part.GetWidth() : part.GetHeight();
    // The largest part decides the other dimension; beside smaller parts the canvas keeps its
    // zeros.
    across = std::max(across, horizontal ? part.GetHeight() : part.GetWidth());
  }
  // Refuses mixed counts and also the case of no count at all, when the list is empty or holds
  // nothing but empty images.
  if (channelCounts.size() != 1) return status::kWrongChannelCount;
  // The offsets below are int, so the total length has to fit one.
  if (along > std::numeric_limits<unsigned>::max() ||
      along > uint64_t(std::numeric_limits<int>::max())) {
    return status::kInvalidValue;
  }
  ImageBaseCImg<T> joined;
  const int rtn = horizontal ? joined.Create(unsigned(along), across, *channelCounts.begin())
                             : joined.Create(across, unsigned(along), *channelCounts.begin());
  if (rtn != 0) return rtn;
  int offset = 0;
  for (const ImageBaseCImg<T>& part : images) {
    // An empty part or one of another channel count adds nothing.
    if (horizontal) {
      joined.Paste(part, Rect(offset, 0, part.GetWidth(), part.GetHeight()));
      offset += int(part.GetWidth());
    } else {
      joined.Paste(part, Rect(0, offset, part.GetWidth(), part.GetHeight()));
      offset += int(part.GetHeight());
    }
  }
  return image->Swap(joined);
}

// Runs in two passes: the first places the images in rows and needs only their sizes, the second
// creates a canvas around the placements and pastes. Neither image nor placements is changed when
// a non-empty list fails.
template <typename T>
int Montage(ImageBaseCImg<T>* image, const std::vector<ImageBaseCImg<T>>& images, int maxRowWidth,
            std::vector<Rect>* placements) {
  if (images.empty()) {
    if (placements) placements->clear();
    return image->Clear();
  }
  std::vector<Rect> placed;
  placed.reserve(images.size());
  std::vector<Point2Di> corners;
  corners.reserve(images.size() * 4);
  int64_t x = 0;
  int64_t y = 0;
  int64_t rowHeight = 0;
  for (const ImageBaseCImg<T>& part : images) {
    const int64_t w = part.GetWidth();
    const int64_t h = part.GetHeight();
    // Starts a new row when the image would pass the limit. One wider than the limit gets a row to
    // itself; as the very first image it still sits at y = 0, because rowHeight is 0 then.
    if (int64_t(maxRowWidth) < x + w) {
      x = 0;
      y += rowHeight;
      rowHeight = 0;
    }
    // Checked before the casts to int below, which could not hold larger positions.
    if (x > std::numeric_limits<int>::max() || y > std::numeric_limits<int>::max()) return status::kInvalidValue;
    const Rect rect(static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(w), static_cast<unsigned>(h));
    placed.push_back(rect);
    for (const Point2Di& corner : rect.GetCorners()) corners.push_back(corner);
    x += w;
    rowHeight = std::max(rowHeight, h);
  }
  // Encloses the corners collected above, so the canvas is as wide as the longest row and not as
  // wide as maxRowWidth.
  const Rect box(corners);
  ImageBaseCImg<T> canvas;
  const int rtn = canvas.Create(box.width, box.height, images.front().GetChannels());
  if (rtn != 0) return rtn;
  // An image whose channel count differs from the first one's is refused by Paste. Its place stays
  // 0 and the others keep their positions.
  for (size_t i = 0; i < images.size(); ++i) canvas.Paste(images[i], placed[i]);
  if (placements) *placements = placed;
  return image->Swap(canvas);
}

// Stretches linearly so that the smallest value becomes minValue and the largest maxValue, over
// all channels together. minValue may exceed maxValue, which reverses the order of the values.
template <typename T>
int Normalize(ImageBase<T>* image, int minValue, int maxValue) {
  if (minValue < 0 || maxValue >= 256) return status::kNormalizeBoundsInvalid;
  if (IsEmptyImage(*image)) return status::kOk;
  T* data = image->GetData();
  const size_t count = PlanesOf(*image).plane * image->GetChannels();
  const auto range = std::minmax_element(data, data + count);
  const T m = *range.first;
  const T mx = *range.second;
  // A constant image has no range to divide by. It becomes 0, not minValue.
  if (m == mx) {
    std::fill(data, data + count, T(0));
    return status::kOk;
  }
  // The values already span the target, and skipping the arithmetic leaves them exactly as they
  // are.
  if (m == T(minValue) && mx == T(maxValue)) return status::kOk;
  if constexpr (std::is_same<T, unsigned char>::value) {
    const float span = float(mx - m);
    const float target = float(maxValue - minValue);
    for (size_t i = 0; i < count; ++i) {
      // For values from 10 to 210 and a target of 0 to 100, 60 becomes 50 / 200 * 100 = 25.
      const float v = float(data[i] - m) / span * target + float(minValue);
      // Float rounding could land slightly outside the byte range, where the cast would not be
      // defined; inside it the fraction is dropped.
      data[i] = static_cast<T>(std::min(std::max(v, 0.0f), 255.0f));
    }
  } else {
    const double span = double(mx) - double(m);
    const double target = double(maxValue - minValue);
    for (size_t i = 0; i < count; ++i) {
      // No limiting and no truncation here: a double image keeps its fractions.
      data[i] = static_cast<T>((double(data[i]) - double(m)) / span * target + double(minValue));
    }
  }
  return status::kOk;
}

// The templates are defined in this source file, so other files can link only to the versions
// instantiated here. A new function template needs a line in this macro, and a new pixel type a
// line below it.
#define TAVRI_INSTANTIATE_TRANSFORMS(T)                                                                          \
  template int ResizeNearest<T>(const ImageBase<T>&, unsigned, unsigned, ImageBase<T>*);                         \
  template int Mirror<T>(const ImageBase<T>&, ImageBase<T>*);                                                    \
  template int Crop<T>(const ImageBase<T>&, ImageBase<T>*, int, int, unsigned, unsigned);                        \
  template int QuarterTurn<T>(const ImageBase<T>&, ImageBase<T>*, int);                                          \
  template int RotateBicubic<T>(const ImageBase<T>&, ImageBase<T>*, float, float, float);                        \
  template int Paste<T>(ImageBase<T>*, const ImageBase<T>&, const Rect&);                                        \
  template int ResizeCanvas<T>(ImageBaseCImg<T>*, unsigned, unsigned);                                           \
  template int SplitIntoBlocks<T>(const ImageBase<T>&, std::vector<ImageBaseCImg<T>>*, unsigned, unsigned,       \
                                  unsigned, unsigned);                                                           \
  template int Concatenate<T>(ImageBaseCImg<T>*, const std::vector<ImageBaseCImg<T>>&, bool);                    \
  template int Montage<T>(ImageBaseCImg<T>*, const std::vector<ImageBaseCImg<T>>&, int, std::vector<Rect>*);     \
  template int Normalize<T>(ImageBase<T>*, int, int);
TAVRI_INSTANTIATE_TRANSFORMS(unsigned char)
TAVRI_INSTANTIATE_TRANSFORMS(double)
#undef TAVRI_INSTANTIATE_TRANSFORMS

}  // namespace image_detail
}  // namespace tavri
