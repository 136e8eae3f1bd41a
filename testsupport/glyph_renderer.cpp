/*
 * Turns a character into a coverage mask in two stages: the glyph is drawn once at a large size
 * and cropped to its ink, then each request resizes that crop to the exact box asked for. The
 * cropped ink stays cached per character for the life of the process, so the aspect query and the
 * renderer work from the same pixels. A character without ink is cached as an empty image, which
 * becomes an aspect of 0 or an empty mask.
 */
#include "testsupport/glyph_renderer.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "common/image/cimg.h"

namespace tavri {
namespace test {
namespace {

using cimg_library::CImg;

constexpr unsigned kFontHeight = 96;

// The character drawn large, cropped to its ink (values 0..255).
const CImg<float>& InkOf(char c) {
  // The returned reference is used after the lock is released. That holds because inserting into a
  // std::map does not move its other entries, and entries are neither changed nor erased once
  // stored.
  static std::mutex mutex;
  static std::map<char, CImg<float>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(c);
  if (it != cache.end()) return it->second;
  CImg<unsigned char> canvas(kFontHeight * 2, kFontHeight * 2, 1, 1, 0);
  const unsigned char white[] = {255};
  const char text[] = {c, 0};
  canvas.draw_text(int(kFontHeight / 2), int(kFontHeight / 2), text, white, 0, 1.0f, kFontHeight);
  int minX = canvas.width(), minY = canvas.height(), maxX = -1, maxY = -1;
  cimg_forXY(canvas, x, y) {
    if (canvas(x, y) < 128) continue;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  CImg<float> ink;
  if (maxX >= 0) ink = canvas.get_crop(minX, minY, maxX, maxY);
  return cache.emplace(c, ink).first->second;
}

void Smooth(CImg<float>* image) {
  const CImg<float> kernel(3, 1, 1, 1, 0.25f, 0.5f, 0.25f);
  image->correlate(kernel, 1, false);  // Neumann borders
  image->correlate(kernel.get_transpose(), 1, false);
}

}  // namespace

double GlyphAspect(char c) {
  const CImg<float>& ink = InkOf(c);
  if (ink.is_empty()) return 0.0;
  return double(ink.width()) / double(ink.height());
}

GlyphMask RenderGlyph(char c, unsigned width, unsigned height, bool blurred) {
  GlyphMask mask;
  const CImg<float>& ink = InkOf(c);
  if (ink.is_empty() || width == 0 || height == 0) return mask;
  CImg<float> scaled = ink.get_resize(int(width), int(height), 1, 1, 2);  // moving average
  if (blurred) Smooth(&scaled);
  mask.width = width;
  mask.height = height;
  mask.coverage.resize(size_t(width) * height);
  cimg_forXY(scaled, x, y) {
    mask.coverage[size_t(y) * width + size_t(x)] = std::clamp(scaled(x, y) / 255.0f, 0.0f, 1.0f);
  }
  return mask;
}

}  // namespace test
}  // namespace tavri
