// Configuration texts of the shapes the model framework reads, plain and
// byte-complemented, with strings the compact writer must keep as they are.
#include "fuzz/fuzz_seeds.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  const std::vector<std::string> texts = {
      "{}",
      "[1, -2, 3.5, 1e300, -0.0, 18446744073709551615, -9223372036854775808]",
      "{\"common_path\": \"/models/\", \"config\": \"detector.json\", "
      "\"members\": {\"a\": {\"type\": \"leaf\", \"path\": \"a.bin\"}}}",
      "// comment\n{\"x\": 1, /* inline */ \"y\": [true, false, null]}",
      "{\"s\": \"tab\\t quote\\\" slash\\\\ unicode \\u00e9 \\u4e2d control \\u0001\"}",
      std::string("{\"gbk \xd6\xd0\xce\xc4\": \"\xc4\xa3\xd0\xcd.bin\"}"),
      std::string("{\"nul\\u0000name\": \"a\\u0000b\"}"),
      "{\"nested\": {\"deeper\": {\"deepest\": [[], {}, [{}]]}}}",
      // Beyond the reader's nesting limit.
      std::string(1200, '[') + std::string(1200, ']'),
  };
  return PlainAndEncodedSeeds("text", texts);
}

}  // namespace fuzz
}  // namespace tavri
