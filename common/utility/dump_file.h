// Diagnostic dump files: frame names, checks of path arguments that come
// from the application, and files only their owner can read.
#pragma once

#include <cstdint>
#include <string>

namespace tavri {

// The dump name of a frame: index, "_", the timestamp's whole seconds as
// TimeToString with hour offset 8, "_", the millisecond remainder unpadded
// (both divisions truncate toward zero, so -1500 gives -1 s and "-500").
std::string FrameDumpName(int frameIndex, int64_t timestampMs);

// A directory has no ".." component (split at '/'); a name holds no '/' and
// is neither "." nor "..".
bool IsSafeDumpDirectory(const std::string& dir);
bool IsSafeDumpName(const std::string& name);

// Writes every byte of content into a file of mode 0600 (an existing file is
// truncated and gets that mode); -10012 when it cannot be opened or written.
int WriteOwnerOnlyFile(const std::string& path, const std::string& content);

}  // namespace tavri
