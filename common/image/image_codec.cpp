// JPEG and PNG decoding with libjpeg and libpng, in-process. Every error
// path releases what the codec allocated; codec messages are discarded.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <png.h>

#include "common/image/image_detail.h"

namespace tavri {
namespace image_detail {
namespace {

// Sizes the interleaved buffer and its row pointers; false when the memory
// cannot be had.
bool AllocatePicture(DecodedPicture* out, unsigned width, unsigned height, unsigned channels) {
  // assign and resize can throw; turning that into false lets the decoders destroy their codec
  // state before returning.
  try {
    out->width = width;
    out->height = height;
    out->channels = channels;
    // Widened before multiplying, so the byte count is not computed in 32 bits.
    const size_t stride = size_t(width) * channels;
    out->pixels.assign(stride * height, 0);
    out->rows.resize(height);
    // The row pointers aim into pixels, which must not be reallocated while they are in use. With
    // width 3 and 3 channels the stride is 9 and row 2 starts at byte 18.
    for (size_t y = 0; y < height; ++y) out->rows[y] = out->pixels.data() + y * stride;
    return true;
  } catch (...) {
    return false;
  }
}

// ---- JPEG ----

struct JpegErrorManager {
  // Must stay the first member: JpegErrorExit casts libjpeg's pointer to it back to the whole
  // struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process; the jump
// leads back to the setjmp in DecodeJpeg.
void JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

void JpegNoMessage(j_common_ptr) {}

// ---- PNG ----

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void PngWarning(png_structp, png_const_charp) {}

}  // namespace

// The caller keeps ownership of file. After a failure out may already be sized or partly filled,
// so its contents count only when true is returned.
bool DecodeJpeg(std::FILE* file, DecodedPicture* out) {
  jpeg_decompress_struct cinfo;
  // Zeroed so that jpeg_destroy_decompress finds no memory manager to free if creation itself
  // fails.
  std::memset(&cinfo, 0, sizeof(cinfo));
  JpegErrorManager error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.output_message = JpegNoMessage;
  // Set before the first libjpeg call that can raise an error.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  // Checked on the header alone, before decompression starts and the picture is allocated.
  if (!PictureSizeAcceptable(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  const unsigned channels = unsigned(cinfo.output_components);
  if ((channels != 1 && channels != 3 && channels != 4) ||
      !AllocatePicture(out, cinfo.output_width, cinfo.output_height, channels)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->rows[cinfo.output_scanline];
    // Leaving early does not yield a partial picture: jpeg_finish_decompress raises an error when
    // rows are missing, and the setjmp branch returns false.
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool DecodePng(std::FILE* file, DecodedPicture* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // From here on, libpng errors land in this branch, which frees both structs.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int colour = png_get_color_type(png, info);
  if (!PictureSizeAcceptable(width, height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // 8 bits per value; palettes become RGB, transparency an alpha channel.
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // Adds a channel: grey becomes grey + alpha, RGB becomes RGBA.
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  // Lets png_read_image run all the passes of an interlaced file.
  png_set_interlace_handling(png);
  // Must follow the transformations above; channel count and row size then describe the converted
  // output.
  png_read_update_info(png, info);
  const unsigned channels = png_get_channels(png, info);
  // The row size must match the stride of AllocatePicture, or libpng would write past a row: 100
  // RGB pixels need exactly 300 bytes.
  if (channels < 1 || channels > 4 || png_get_rowbytes(png, info) != size_t(width) * channels ||
      !AllocatePicture(out, width, height, channels)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_read_image(png, out->rows.data());
  // Reads the chunks after the pixels, so an error there still fails the decode.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace image_detail
}  // namespace tavri
