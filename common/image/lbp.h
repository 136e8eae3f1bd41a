// Local binary patterns: every pixel coded by comparing it with P neighbours
// on a circle of radius R (bit k set when neighbour k is strictly brighter),
// optionally mapped to uniform-pattern bins.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/image/image_filter.h"
#include "common/utility/geometry.h"

namespace tavri {

class LbpParam : public FilterParam {
 public:
  // "lbp_radius", "lbp_point_number", "lbp_enable_uniform_mode"; a missing key
  // reads as 0 (false). -10309 when a value has the wrong type.
  int FromJson(const Json::Value& value) override;
  int ToJson(Json::Value* value) const override;

  int32_t mRadius = 0;
  int32_t mPointNumber = 0;
  bool mUniform = false;
};

class Lbp : public ImageFilter {
 public:
  Lbp() = default;
  Lbp(const Lbp&) = default;
  Lbp& operator=(const Lbp&) = default;
  ~Lbp() = default;

  // Not supported: the operator is used through ComputeLbp8 and ComputeLbp.
  int Apply(const ImageBase<unsigned char>& in, ImageBase<unsigned char>* out) const override;
  int ApplyGeneral(const ImageBase<unsigned char>& in, ImageBase<double>* out) const override;

  // 0, or -106 (uninitialised) unless param is an LbpParam with P a multiple
  // of 4 in [4, 16] and R > 0.
  int Init(const FilterParam& param) override;
  // 0 before Init; P(P-1)+3 with uniform mapping, else 2^P.
  uint32_t GetBinNumber() const override;

  // P = 8 on a one-channel image into a one-channel 8-bit code image.
  // Neighbour k is read at the pixel nearest (x + dx_k, y + dy_k) (coordinates
  // + 0.5 truncated toward zero); outside neighbours are 0.
  // -10001 when P is not 8, -103 for other than one channel.
  int ComputeLbp8(const ImageBase<unsigned char>& gray, ImageBase<unsigned char>* codes) const;
  // Any P, neighbours sampled bilinearly. -10007 before Init, -103 for other
  // than one channel.
  int ComputeLbp(const ImageBase<unsigned char>& gray, ImageBase<double>* codes) const;

  // The uniform-pattern bin of a code (0 for a non-uniform pattern).
  double UniformBin(uint32_t code) const;

  bool IsInitialised() const { return mInitialised; }
  uint32_t GetPointNumber() const { return mPointNumber; }
  uint32_t GetRadius() const { return mRadius; }
  bool IsUniform() const { return mUniform; }

 private:
  // Checks the channel count and creates the code image; the neighbour
  // offsets stay empty for an empty image.
  template <typename Code>
  int PrepareCodes(const ImageBase<unsigned char>& gray, ImageBase<Code>* codes,
                   std::vector<Point2Df>* offsets) const;

  bool mInitialised = false;
  uint32_t mPointNumber = 0;
  uint32_t mRadius = 0;
  bool mUniform = false;
  std::vector<uint32_t> mPowers;
  std::unordered_map<uint32_t, double> mUniformMap;
  std::array<uint8_t, 256> mUniformTable8{};
};

// Appends count points on the circle: point k at angle 2 pi k / count,
// (cx + r cos a, cy + r sin a). Returns 0.
int GetCirclePoints(double cx, double cy, double radius, int count, std::vector<Point2Df>* out);

}  // namespace tavri
