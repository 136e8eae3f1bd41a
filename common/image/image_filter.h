// The abstract parameter set and interface of an image filter.
#pragma once

#include <cstdint>

#include <json/value.h>

#include "common/image/image_base.h"

namespace tavri {

class FilterParam {
 public:
  virtual ~FilterParam() = default;
  virtual int FromJson(const Json::Value& value) = 0;
  virtual int ToJson(Json::Value* value) const = 0;
};

class ImageFilter {
 public:
  virtual int Apply(const ImageBase<unsigned char>& in, ImageBase<unsigned char>* out) const = 0;
  virtual int ApplyGeneral(const ImageBase<unsigned char>& in, ImageBase<double>* out) const = 0;
  virtual int Init(const FilterParam& param) = 0;
  virtual uint32_t GetBinNumber() const = 0;

 protected:
  // Filters are never deleted through this interface.
  ~ImageFilter() = default;
};

}  // namespace tavri
