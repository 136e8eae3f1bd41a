// One camera frame through the ID-card wrapper as the JNI entry hands it
// over: the nine ImageForVerifyConf fields (36 bytes, decoded as in
// frame_config_fuzz.h), the frame index and the timestamp (4 and 8 bytes), a
// length byte and that many bytes of the dump subDir, a length byte and that
// many bytes appended to the storage directory, the rest the frame. AppendFrame answers the conversion's status
// or the captor's hint, and only a converted frame reaches the captor;
// SaveFrame writes one file of the converted planes inside the dump
// directory, or nothing. A configuration CheckFrameConfiguration refuses is
// the conversion's answer, before anything is allocated.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/image/image_base_cimg.h"
#include "common/image/image_helper.h"
#include "common/utility/dump_file.h"
#include "common/utility/status.h"
#include "face/module/facial_action/idcard_captor/idcard_captor_android_wrapper.h"
#include "fuzz/frame_config_fuzz.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/idcard_wrapper_fuzz.h"
#include "fuzz/input_reader.h"
#include "testsupport/log_capture.h"

namespace fs = std::filesystem;
using namespace tavri::face::module;

namespace {

const std::string& Storage() {
  static const std::string dir = [] {
    const fs::path p = fs::temp_directory_path() / ("tavri-idcard-fuzz-" + std::to_string(getpid()));
    fs::create_directories(p / "storage");
    return p.string();
  }();
  return dir;
}

std::string Text(tavri::fuzz::InputReader* in, unsigned limit) {
  const unsigned n = in->U8() % limit;
  std::string s;
  for (unsigned i = 0; i < n; ++i) s.push_back(char(in->U8()));
  return s;
}

size_t CountFiles(const fs::path& dir, fs::path* last) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) {
      ++n;
      *last = it->path();
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavri::test::LogCapture quiet;
  tavri::fuzz::InputReader in(data, size);
  using tavri::fuzz::ConfiguredSize;
  ImageForVerifyConf conf;
  // Small frames (most of them within the input's length) and small pictures,
  // so that a run measures behaviour, not allocation, and reaches the frames
  // that convert; now and then a size at or past a limit.
  conf.imgWidth = ConfiguredSize(in.I32(), 96);
  conf.imgHeight = ConfiguredSize(in.I32(), 96);
  conf.targetWidth = ConfiguredSize(in.I32(), 512);
  conf.targetHeight = ConfiguredSize(in.I32(), 512);
  conf.horizontalPercent = in.F32();
  conf.verticalOffset = in.F32();
  conf.preRotationDegree = tavri::fuzz::ConfiguredRotation(in.I32());
  conf.horizontalMargin = ConfiguredSize(in.I32(), 128);
  conf.shouldFlip = (in.I32() & 1) != 0;
  const int32_t frameIndex = in.I32();
  const int64_t timestamp = int64_t(uint64_t(uint32_t(in.I32())) | uint64_t(uint32_t(in.I32())) << 32);
  const std::string subDir = Text(&in, 16);
  const std::string suffix = Text(&in, 16);
  const std::vector<unsigned char> frame = in.Rest();
  const char* bytes = reinterpret_cast<const char*>(frame.data());
  const int length = int(frame.size());

  const std::string storage = Storage() + "/storage";
  const std::string sdcard = storage + "/" + suffix;
  // No quote or backslash, so that the text stays plain JSON.
  if (sdcard.find_first_of("\"\\") != std::string::npos || suffix.find('\0') != std::string::npos) return 0;
  for (unsigned char c : suffix) {
    if (c < 0x20 || c >= 0x7f) return 0;
  }
  tavri::fuzz::CountingFactory factory;
  IDCardCaptorAndroidWrapper wrapper(factory.Make());
  TAVRI_FUZZ_CHECK(wrapper.Init(R"({"sdcard_path": ")" + sdcard + R"(", "model_path": "/m"})", IDCARD_BACK) == 0);

  tavri::ImageBaseCImg<unsigned char> rgb, gray;
  const int converted = tavri::PrepareImageFromAndroidCameraToRGB(
      frame.data(), length, &rgb, &gray, conf.imgWidth, conf.imgHeight, conf.targetWidth,
      conf.targetHeight, conf.horizontalPercent, conf.verticalOffset, conf.preRotationDegree,
      conf.horizontalMargin, conf.shouldFlip);
  const int answer = wrapper.AppendFrame(bytes, length, conf, frameIndex, timestamp, 0, true);
  const int refused = tavri::CheckFrameConfiguration(conf);
  if (refused != 0) TAVRI_FUZZ_CHECK(converted == refused);
  if (converted == 0) {
    TAVRI_FUZZ_CHECK(answer == 1 && factory.captor->frames == 1);
    TAVRI_FUZZ_CHECK(factory.captor->lastWidth == unsigned(conf.targetWidth + 2 * conf.horizontalMargin));
    TAVRI_FUZZ_CHECK(factory.captor->lastHeight == unsigned(conf.targetHeight));
  } else {
    TAVRI_FUZZ_CHECK(answer == converted && factory.captor->frames == 0);
  }

  const int saved = wrapper.SaveFrame(bytes, length, conf, frameIndex, timestamp, subDir);
  fs::path written;
  const size_t files = CountFiles(Storage(), &written);
  if (!tavri::IsSafeDumpName(subDir) || !tavri::IsSafeDumpDirectory(sdcard)) {
    TAVRI_FUZZ_CHECK(saved == tavri::status::kInvalidValue && files == 0);
  } else if (converted != 0) {
    TAVRI_FUZZ_CHECK(saved == converted && files == 0);
  } else if (saved == 0) {
    TAVRI_FUZZ_CHECK(files == 1);
    const std::string path = fs::weakly_canonical(written).string();
    const std::string root = fs::weakly_canonical(storage).string() + "/";
    TAVRI_FUZZ_CHECK(path.compare(0, root.size(), root) == 0);
    TAVRI_FUZZ_CHECK(path.find("/appdata/idcard_captor/") != std::string::npos);
    TAVRI_FUZZ_CHECK(fs::file_size(written) == size_t(rgb.GetWidth()) * rgb.GetHeight() * 3);
  } else {
    TAVRI_FUZZ_CHECK(saved == tavri::status::kCreateDirectoryFailed ||
                     saved == tavri::status::kFileOpenFailed);
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Storage(), ec)) fs::remove_all(e.path(), ec);
  fs::create_directories(storage, ec);
  return 0;
}
