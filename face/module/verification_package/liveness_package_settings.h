// The constants a deployment shares with its verification server: the fold
// pattern of the signature text, the twelve substitution characters and the
// keystream of the byte scrambling.
//
// The package is obfuscation, not encryption: these values ship inside the
// library, so whoever holds the library can read and forge packages.
#pragma once

#include <array>
#include <string>

namespace tavri {
namespace face {
namespace module {

struct LivenessPackageSettings {
  // Initial 24 bytes of the fold of the signature text.
  std::array<unsigned char, 24> foldPattern = {0x3a, 0x91, 0x5e, 0x07, 0xc2, 0x6d, 0xb8, 0x14,
                                               0xf3, 0x29, 0x8c, 0x40, 0xd5, 0x7b, 0x0e, 0xa6,
                                               0x63, 0xef, 0x32, 0x98, 0x1d, 0xc7, 0x54, 0xba};
  // c0 .. c11: each c(i+1) of the signature text becomes c(i). All distinct
  // printable ASCII characters; c0 is outside the Base64 alphabet and not '='
  // so that the substitution can be undone.
  std::string substitution = "~Kq7/Wd+2Zm9";
  // key[0], key[1]; key[i] = key[i-1] + key[i-2] + keyAddend (mod 256).
  std::array<unsigned char, 2> keySeed = {0x5b, 0xc4};
  unsigned char keyAddend = 0x3d;
};

// 0 when settings can be used; -10031 when the substitution is not twelve
// distinct printable ASCII characters or c0 is a Base64 character or '='.
int CheckLivenessPackageSettings(const LivenessPackageSettings& settings);

}  // namespace module
}  // namespace face
}  // namespace tavri
