// A strict reading of JSON texts the library hands out: what an application's
// parser accepts. No comments, no NaN or Infinity tokens, no number beyond
// double (1e+9999), no duplicate member, nothing after the value, and an
// object or array at the root. Free of the test framework, so the fuzz
// harnesses use it too.
#pragma once

#include <string>

#include <json/value.h>

namespace tavri {
namespace test {

enum class DuplicateNames { kRefused, kAllowed };

// True when text parses strictly; otherwise *problem (when given) says why.
// The value read lands in *value when given. Duplicate member names, which
// the grammar allows but many parsers refuse, are refused unless allowed.
bool IsStrictJson(const std::string& text, std::string* problem = nullptr,
                  Json::Value* value = nullptr,
                  DuplicateNames duplicates = DuplicateNames::kRefused);

}  // namespace test
}  // namespace tavri
