/*
 * Saves ARGB pixels as PNG files and turns PNG, BMP and "DDS " data in memory into ARGB pixels
 * with the top row first. DecodeImage picks a decoder by the leading bytes, and the decoders can
 * also be called directly. A decoder empties the result, tests the header fields and the size, and
 * fills the result once nothing can fail any more, so a false return leaves an empty image. libpng
 * reports its errors by longjmp, which shapes the order of steps in both PNG functions.
 */
#include "platform/image.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace plat {

bool WritePng(const std::string& path, const uint32_t* argb, int width, int height, bool withAlpha) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Either pointer may still be null here, which png_destroy_write_struct accepts.
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    const int channels = withAlpha ? 4 : 3;
    // Built before setjmp, so a longjmp out of libpng skips no destructor and the error return
    // below still frees the row.
    std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
    // An error in any of the libpng calls below comes back here with a non-zero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t p = argb[static_cast<size_t>(y) * width + x];
            uint8_t* out = row.data() + static_cast<size_t>(x) * channels;
            // PNG stores red first, while the word holds alpha in its top byte: 0xFF112233 is
            // written as 11 22 33, followed by FF when alpha is kept.
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
            if (withAlpha) out[3] = static_cast<uint8_t>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose writes out what is still buffered, so a full disk may show up only here; its result
    // decides the return value.
    return std::fclose(file) == 0;
}

namespace {

// Little-endian, and free of alignment needs. The top byte is cast before its shift because a
// promoted int would overflow from 0x80 on.
uint32_t ReadU32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Keeps the bit pattern, so FF FF FF FF reads as -1; DecodeBmp needs the sign of the height.
int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(ReadU32(p));
}

// Takes 64-bit values so that the signed BMP sizes and the unsigned PNG and DDS sizes arrive
// unchanged. The sides are tested before the product, which therefore stays within 2^28: 16384 x
// 2048 is just accepted, 16384 x 2049 is not.
bool SizeAcceptable(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           static_cast<size_t>(width) * static_cast<size_t>(height) <= kMaxImagePixels;
}

// libpng reads from memory through this cursor; reading past the end is an error of the file.
struct PngSource {
    const uint8_t* data;
    size_t size;
    // Never larger than size, so the subtraction in ReadPngBytes cannot wrap.
    size_t position;
};

void ReadPngBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding to position, which could overflow. png_error
    // does not return, so the copy below runs only with enough bytes.
    if (length > source->size - source->position) png_error(png, "truncated");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

// Takes the place of libpng's default handler and drops the message. It must not return; it jumps
// to the setjmp in ReadPng.
void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// The libpng part of DecodePng: every object with a destructor lives outside, as longjmp may leave here.
bool ReadPng(PngSource* source, std::vector<uint32_t>* pixels, std::vector<png_bytep>* rows, int* width,
             int* height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // From here on, errors of libpng and those raised below by png_error end in this branch, which
    // frees both structs.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Lets libpng refuse oversized sides while it reads the header; SizeAcceptable then adds the
    // limit on the total.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_read_fn(png, source, ReadPngBytes);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    if (!SizeAcceptable(w, h)) png_error(png, "too large");
    int colourType = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, transparency chunk to alpha
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);  // only where the image has no alpha
    png_set_bgr(png);
    // Has to be set before png_read_update_info; png_read_image then runs all the passes of an
    // interlaced file over the same rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row pointers below lead straight into the pixel vector, so a row of any other length
    // than 4 bytes a pixel would run over its neighbour or leave gaps.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) png_error(png, "unexpected layout");
    pixels->assign(static_cast<size_t>(w) * h, 0);
    rows->resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        (*rows)[y] = reinterpret_cast<png_bytep>(pixels->data() + size_t(y) * w);
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);  // the rest of the file, up to its end chunk, checksums included
    png_destroy_read_struct(&png, &info, nullptr);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

}  // namespace

bool DecodePng(const void* data, size_t size, DecodedImage* image) {
    *image = DecodedImage();
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The length is tested first because the signature check reads 8 bytes.
    if (!data || size < 8 || png_sig_cmp(bytes, 0, 8) != 0) return false;
    PngSource source{bytes, size, 0};
    std::vector<uint32_t> pixels;
    std::vector<png_bytep> rows;
    int width = 0, height = 0;
    if (!ReadPng(&source, &pixels, &rows, &width, &height)) return false;
    // The bytes blue, green, red, alpha of each pixel are the ARGB word of a little-endian machine.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are stored little-endian");
    image->width = width;
    image->height = height;
    image->argb = std::move(pixels);
    return true;
}

bool DecodeBmp(const void* data, size_t size, DecodedImage* image) {
    *image = DecodedImage();
    const auto* p = static_cast<const uint8_t*>(data);
    constexpr size_t kHeaders = 14 + 40;
    if (!data || size < kHeaders || p[0] != 'B' || p[1] != 'M') return false;
    uint32_t fileSize = ReadU32(p + 2);
    uint32_t dataOffset = ReadU32(p + 10);
    uint32_t infoSize = ReadU32(p + 14);
    int32_t width = ReadI32(p + 18);
    int32_t rawHeight = ReadI32(p + 22);
    uint16_t bits = ReadU16(p + 28);
    uint32_t compression = ReadU32(p + 30);
    if (infoSize < 40 || bits != 24 || compression != 0) return false;
    if (rawHeight == INT32_MIN) return false;
    bool topDown = rawHeight < 0;
    int64_t height = topDown ? -int64_t(rawHeight) : rawHeight;
    if (!SizeAcceptable(width, height)) return false;
    // The pixels must start behind both headers and within the data. The sum is made in 64 bits,
    // as an infoSize near 2^32 would wrap in 32.
    if (dataOffset < 14 + uint64_t(infoSize) || dataOffset > size) return false;
    size_t available = size - dataOffset;
    // The bytes that belong to the image by its own header, or everything after dataOffset when
    // the file size field is out of range.
    size_t declared = (fileSize >= dataOffset && fileSize <= size) ? fileSize - dataOffset : available;
    size_t unpadded = static_cast<size_t>(width) * 3;
    // Rounds up to a multiple of 4: width 5 gives 15 bytes unpadded and 16 padded, while for width
    // 4 both are 12.
    size_t padded = (unpadded + 3) & ~size_t(3);
    size_t stride;
    // The declared length decides, since data after the image could make unpadded rows look
    // padded. A 5 x 2 image needs 32 bytes padded or 30 unpadded: with 30 declared the unpadded
    // layout is taken, however much follows.
    if (declared >= padded * height && available >= padded * height) {
        stride = padded;
    } else if (available >= unpadded * height) {
        stride = unpadded;
    } else {
        return false;
    }
    image->width = width;
    image->height = static_cast<int>(height);
    image->argb.resize(static_cast<size_t>(width) * height);
    const uint8_t* pixels = p + dataOffset;
    for (int64_t y = 0; y < height; ++y) {
        // Bottom-up files store the last row first: with height 3, output row 0 comes from stored
        // row 2.
        int64_t stored = topDown ? y : height - 1 - y;
        const uint8_t* row = pixels + static_cast<size_t>(stored) * stride;
        uint32_t* out = image->argb.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x)
            out[x] =
                0xFF000000u | uint32_t(row[x * 3 + 2]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3];
    }
    return true;
}

bool DecodeDds(const void* data, size_t size, DecodedImage* image) {
    *image = DecodedImage();
    const auto* p = static_cast<const uint8_t*>(data);
    // The 4 bytes of "DDS " and the 124-byte header, whose size field is tested below.
    constexpr size_t kHeader = 128;
    if (!data || size < kHeader || std::memcmp(p, "DDS ", 4) != 0 || ReadU32(p + 4) != 124) return false;
    uint32_t height = ReadU32(p + 12);
    uint32_t width = ReadU32(p + 16);
    uint32_t formatFlags = ReadU32(p + 80);
    constexpr uint32_t kAlphaPixels = 0x1, kFourCc = 0x4, kRgb = 0x40;
    if (ReadU32(p + 76) != 32 || !(formatFlags & kRgb) || (formatFlags & kFourCc) || ReadU32(p + 88) != 32)
        return false;
    if (ReadU32(p + 92) != 0x00ff0000u || ReadU32(p + 96) != 0x0000ff00u || ReadU32(p + 100) != 0x000000ffu)
        return false;
    uint32_t alphaMask = ReadU32(p + 104);
    bool hasAlpha = (formatFlags & kAlphaPixels) != 0;
    // With the alpha flag the mask must be the top byte. Without it, a zero mask or the top-byte
    // mask is accepted, and the stored alpha is overridden below.
    if (hasAlpha ? alphaMask != 0xff000000u : alphaMask != 0 && alphaMask != 0xff000000u) return false;
    if (!SizeAcceptable(width, height)) return false;
    size_t count = static_cast<size_t>(width) * height;
    // Divides the bytes left instead of multiplying count; the header test above keeps the
    // subtraction from wrapping.
    if ((size - kHeader) / 4 < count) return false;
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->argb.resize(count);
    const uint8_t* pixels = p + kHeader;
    // ORed into each pixel: sets alpha to 255 when the format has none and changes nothing
    // otherwise.
    uint32_t forced = hasAlpha ? 0 : 0xFF000000u;
    for (size_t i = 0; i < count; ++i) image->argb[i] = ReadU32(pixels + i * 4) | forced;
    return true;
}

bool DecodeImage(const void* data, size_t size, DecodedImage* image) {
    *image = DecodedImage();
    const auto* p = static_cast<const uint8_t*>(data);
    if (!data) return false;
    // Each length test stands before the bytes it covers are read, so data of any length, even
    // zero, can be passed.
    if (size >= 8 && png_sig_cmp(p, 0, 8) == 0) return DecodePng(data, size, image);
    if (size >= 2 && p[0] == 'B' && p[1] == 'M') return DecodeBmp(data, size, image);
    if (size >= 4 && std::memcmp(p, "DDS ", 4) == 0) return DecodeDds(data, size, image);
    return false;
}

}  // namespace plat
