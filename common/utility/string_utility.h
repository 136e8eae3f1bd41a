// Number, prefix and Base64 helpers for texts.
#pragma once

#include <string>

#include <boost/lexical_cast.hpp>

#include "common/utility/log_message.h"
#include "common/utility/status.h"

namespace tavri {

// The value written with the given precision, in fixed notation when fixed is set.
std::string DoubleToString(int precision, bool fixed, double value);

// Whether text begins with prefix (an empty prefix always matches).
bool StartsWith(const std::string& text, const std::string& prefix);

// Converts the whole of text (no blanks, no trailing characters) into *value.
// On failure logs "invalid cast! at: <signature> value: <text>", leaves *value
// unchanged and returns -10031.
template <typename T>
int StringTo(const std::string& text, T* value) {
  T converted;
  if (!boost::conversion::try_lexical_convert(text, converted)) {
    TAVRI_LOG(kLogError) << "invalid cast! at: " << __PRETTY_FUNCTION__ << " value: " << text;
    return status::kInvalidValue;
  }
  *value = converted;
  return status::kOk;
}

// Standard Base64 (RFC 4648, '+' and '/', '=' padding, no line breaks).
std::string Base64Encode(const std::string& bytes);

}  // namespace tavri
