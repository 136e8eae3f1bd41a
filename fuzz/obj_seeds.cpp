// The test writers' small mesh with its material library, and variants with
// every face form and a missing library.
#include <string>

#include "fuzz/fuzz_seeds.h"
#include "testsupport/face3d_writer.h"

namespace tavri {
namespace fuzz {

std::vector<Seed> Seeds() {
  const std::string obj = test::SmallObjText("m.mtl");
  const std::string mtl = test::SmallMtlText();
  return {
      {"small", obj + std::string(1, '\0') + mtl},
      {"small_no_mtl", obj},
      {"faces_only", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1 2 3\nf 1/1 2/1 3/1\n"
                     "f 1//1 2//1 3//1\nf 1/1/1 2/1/1 3/1/1\ng a\nf 3 2 1\n"},
  };
}

}  // namespace fuzz
}  // namespace tavri
