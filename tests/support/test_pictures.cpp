#include "tests/support/test_pictures.h"

#include <FreeImage.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "imaging/image.h"
#include "tests/support/test_images.h"

namespace {

struct TJpegError {
    jpeg_error_mgr manager;
    jmp_buf exit;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->exit, 1);
}

// The compression itself; no C++ object lives in this frame.
bool Compress(jpeg_compress_struct* info, TJpegError* error, const TJpegOptions* options,
              const unsigned char* pixels, int components, unsigned char** out, unsigned long* size)
{
    if (setjmp(error->exit)) {
        jpeg_destroy_compress(info);
        return false;
    }
    jpeg_create_compress(info);
    jpeg_mem_dest(info, out, size);
    info->image_width = JDIMENSION(options->width);
    info->image_height = JDIMENSION(options->height);
    info->input_components = components;
    info->in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(info);
    switch (options->colour) {
    case TJpegColour::Grey:
        jpeg_set_colorspace(info, JCS_GRAYSCALE);
        break;
    case TJpegColour::Rgb:
        jpeg_set_colorspace(info, JCS_RGB);
        break;
    case TJpegColour::Cmyk:
        jpeg_set_colorspace(info, JCS_CMYK);
        info->write_Adobe_marker = FALSE;
        break;
    case TJpegColour::CmykAdobe:
        jpeg_set_colorspace(info, JCS_CMYK);
        break;
    case TJpegColour::Ycck:
        jpeg_set_colorspace(info, JCS_YCCK);
        info->comp_info[0].h_samp_factor = 2;
        info->comp_info[0].v_samp_factor = 2;
        break;
    default: {
        static const int factors[4][2] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
        const int k = int(options->colour);
        info->comp_info[0].h_samp_factor = factors[k][0];
        info->comp_info[0].v_samp_factor = factors[k][1];
        break;
    }
    }
    jpeg_set_quality(info, options->quality, TRUE);
    if (options->progressive)
        jpeg_simple_progression(info);
    info->arith_code = options->arithmetic ? TRUE : FALSE;
    info->restart_in_rows = options->restartRows;
    jpeg_start_compress(info, TRUE);
    const size_t rowBytes = size_t(options->width) * size_t(components);
    while (info->next_scanline < info->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(info->next_scanline) * rowBytes);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return true;
}

std::string Big16(unsigned v)
{
    return std::string{char(v >> 8), char(v & 0xFF)};
}

std::string Big32(uint32_t v)
{
    return Big16(v >> 16) + Big16(v & 0xFFFF);
}

std::string Little16(unsigned v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}

std::string Little32(uint32_t v)
{
    return Little16(v & 0xFFFF) + Little16(v >> 16);
}

std::string PadTo(std::string bytes, size_t size)
{
    if (bytes.size() < size)
        bytes.append(size - bytes.size(), '\0');
    return bytes;
}

uint32_t Crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string PngChunk(const std::string& type, const std::string& data)
{
    return Big32(uint32_t(data.size())) + type + data + Big32(Crc32(type + data));
}

std::string PngClaiming(unsigned width, unsigned height)
{
    const std::string header = Big32(width) + Big32(height) + std::string{8, 2, 0, 0, 0};
    // A zlib stream of a few stored bytes: far too little for the rows.
    const std::string data = std::string("\x78\x01\x01\x04\x00\xFB\xFF", 7) + std::string(4, '\0');
    return PadTo(std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", data) +
                     PngChunk("IEND", ""),
                 512);
}

// A GIF of one frame (the whole logical screen, or the given size) whose
// image data is a single empty sub-block.
std::string GifFrame(unsigned width, unsigned height)
{
    return std::string(1, '\x2C') + Little16(0) + Little16(0) + Little16(width) + Little16(height) +
           std::string{0, 8, 1, 0, 0};
}

std::string GifClaiming(unsigned screenWidth, unsigned screenHeight, unsigned frameWidth, unsigned frameHeight)
{
    return PadTo(std::string("GIF89a") + Little16(screenWidth) + Little16(screenHeight) + std::string{0, 0, 0} +
                     GifFrame(frameWidth, frameHeight) + ";",
                 512);
}

std::string BmpClaiming(uint32_t width, uint32_t height)
{
    return PadTo(std::string("BM") + Little32(512) + Little32(0) + Little32(54) + Little32(40) + Little32(width) +
                     Little32(height) + Little16(1) + Little16(24) + Little32(0) + Little32(0) + Little32(2835) +
                     Little32(2835) + Little32(0) + Little32(0),
                 512);
}

std::string TiffClaiming(uint32_t width, uint32_t height)
{
    auto entry = [](unsigned tag, unsigned type, uint32_t value) {
        return Little16(tag) + Little16(type) + Little32(1) +
               (type == 3 ? Little16(value) + Little16(0) : Little32(value));
    };
    return PadTo(std::string("II*\0", 4) + Little32(8) + Little16(9) + entry(256, 4, width) +
                     entry(257, 4, height) + entry(258, 3, 8) + entry(259, 3, 1) + entry(262, 3, 1) +
                     entry(273, 4, 200) + entry(277, 3, 1) + entry(278, 4, height) + entry(279, 4, 300) +
                     Little32(0),
                 512);
}

std::string PgmClaiming(unsigned width, unsigned height)
{
    return PadTo("P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n", 512);
}

std::string SaveToMemory(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, int flags = 0)
{
    std::string bytes;
    FIMEMORY* memory = FreeImage_OpenMemory();
    if (bitmap && FreeImage_SaveToMemory(format, bitmap, memory, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &data, &size);
        bytes.assign(reinterpret_cast<const char*>(data), size);
    }
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(bitmap);
    return bytes;
}

// A photo-like FreeImage bitmap of the given depth (24, 8 grey, 1).
FIBITMAP* PhotoBitmap(int width, int height, int bpp, unsigned seed)
{
    TImageColor photo;
    FillPhotoLike(photo, width, height, seed);
    FIBITMAP* bitmap = FreeImage_Allocate(width, height, 24);
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, height - 1 - y);
        const unsigned char* row = photo.GetData() + size_t(y) * size_t(photo.GetStride());
        for (int x = 0; x < width; ++x) {
            line[3 * x + FI_RGBA_RED] = row[3 * x];
            line[3 * x + FI_RGBA_GREEN] = row[3 * x + 1];
            line[3 * x + FI_RGBA_BLUE] = row[3 * x + 2];
        }
    }
    if (bpp == 24)
        return bitmap;
    FIBITMAP* converted = bpp == 8 ? FreeImage_ConvertToGreyscale(bitmap) : FreeImage_Threshold(bitmap, 128);
    FreeImage_Unload(bitmap);
    return converted;
}

}  // namespace

std::string MakeJpeg(const TJpegOptions& options)
{
    const int components = options.colour == TJpegColour::Grey ? 1
                           : (options.colour == TJpegColour::Cmyk || options.colour == TJpegColour::CmykAdobe ||
                              options.colour == TJpegColour::Ycck)
                               ? 4
                               : 3;
    TImageColor photo;
    FillPhotoLike(photo, options.width, options.height, options.seed);
    std::vector<unsigned char> pixels(size_t(options.width) * size_t(options.height) * size_t(components));
    for (int y = 0; y < options.height; ++y)
        for (int x = 0; x < options.width; ++x) {
            const unsigned char* p = photo.GetData() + size_t(y) * size_t(photo.GetStride()) + size_t(x) * 3;
            unsigned char* out = &pixels[(size_t(y) * size_t(options.width) + size_t(x)) * size_t(components)];
            for (int k = 0; k < components; ++k)
                out[k] = k < 3 ? p[k] : static_cast<unsigned char>(255 - (x * 5 + y * 3) % 200);
        }
    jpeg_compress_struct info;
    TJpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::string bytes;
    if (Compress(&info, &error, &options, pixels.data(), components, &out, &size))
        bytes.assign(reinterpret_cast<const char*>(out), size);
    std::free(out);
    if (!options.segments.empty() && bytes.size() > 2)
        bytes.insert(2, options.segments);
    return bytes;
}

namespace {

std::string App1(const std::string& payload)
{
    return std::string("\xFF\xE1", 2) + Big16(unsigned(payload.size() + 2)) + payload;
}

}  // namespace

std::string ExifOrientationSegment(int orientation)
{
    const std::string ifd = Little16(1) + Little16(0x0112) + Little16(3) + Little32(1) + Little16(unsigned(orientation)) +
                            Little16(0) + Little32(0);
    return App1(std::string("Exif\0\0", 6) + std::string("II*\0", 4) + Little32(8) + ifd);
}

std::string ExifClaimingEntries(int entries)
{
    std::string ifd = Little16(unsigned(entries));
    for (int i = 0; i < 40; ++i)
        ifd += Little16(0x8769) + Little16(4) + Little32(1) + Little32(0xFFFFFF00u - uint32_t(i));
    return App1(std::string("Exif\0\0", 6) + std::string("II*\0", 4) + Little32(8) + ifd);
}

std::vector<TPictureBytes> ReadablePictures()
{
    std::vector<TPictureBytes> pictures;
    TJpegOptions jpeg;
    pictures.push_back({"jpeg", MakeJpeg(jpeg)});
    jpeg.progressive = true;
    pictures.push_back({"progressive jpeg", MakeJpeg(jpeg)});
    pictures.push_back({"png", SaveToMemory(PhotoBitmap(29, 17, 24, 2), FIF_PNG)});
    pictures.push_back({"grey png", SaveToMemory(PhotoBitmap(29, 17, 8, 2), FIF_PNG)});
    pictures.push_back({"tiff", SaveToMemory(PhotoBitmap(29, 17, 24, 3), FIF_TIFF)});
    pictures.push_back({"bmp", SaveToMemory(PhotoBitmap(29, 17, 24, 4), FIF_BMP)});
    pictures.push_back({"1-bit bmp", SaveToMemory(PhotoBitmap(29, 17, 1, 4), FIF_BMP)});
    FIBITMAP* colour = PhotoBitmap(29, 17, 24, 5);
    pictures.push_back({"gif", SaveToMemory(FreeImage_ColorQuantize(colour, FIQ_WUQUANT), FIF_GIF)});
    FreeImage_Unload(colour);
    pictures.push_back({"ppm", SaveToMemory(PhotoBitmap(29, 17, 24, 6), FIF_PPMRAW)});
    pictures.push_back({"ascii ppm", SaveToMemory(PhotoBitmap(29, 17, 24, 6), FIF_PPM)});
    pictures.push_back({"pgm", SaveToMemory(PhotoBitmap(29, 17, 8, 7), FIF_PGMRAW)});
    pictures.push_back({"ascii pgm", SaveToMemory(PhotoBitmap(29, 17, 8, 7), FIF_PGM)});
    pictures.push_back({"pbm", SaveToMemory(PhotoBitmap(29, 17, 1, 8), FIF_PBMRAW)});
    pictures.push_back({"ascii pbm", SaveToMemory(PhotoBitmap(29, 17, 1, 8), FIF_PBM)});
    return pictures;
}

std::vector<TPictureBytes> HostilePictures()
{
    std::vector<TPictureBytes> files;
    // Above the budget: refused from the header.
    std::string jpegBomb;
    {
        TJpegOptions small;
        small.width = 16;
        small.height = 16;
        jpegBomb = MakeJpeg(small);
        const size_t frame = jpegBomb.find("\xFF\xC0");
        if (frame != std::string::npos)
            jpegBomb.replace(frame + 5, 4, Big16(60000) + Big16(60000));
        jpegBomb = PadTo(jpegBomb.substr(0, 512), 512);
    }
    files.push_back({"jpeg bomb", jpegBomb});
    files.push_back({"png bomb", PngClaiming(60000, 60000)});
    files.push_back({"gif bomb", GifClaiming(65535, 65535, 65535, 65535)});
    files.push_back({"xbm bomb", PadTo("#define b_width 60000\n#define b_height 60000\nstatic char b_bits[] = {\n0x00,", 512)});
    files.push_back({"wbmp bomb", PadTo(std::string("\0\0\x83\xD4\x60\x83\xD4\x60", 8), 512)});
    files.push_back({"sgi bomb", PadTo(std::string("\x01\xDA\x01\x01", 4) + Big16(3) + Big16(60000) + Big16(60000) +
                                           Big16(3) + Big32(0) + Big32(255),
                                       512)});
    files.push_back({"dds bomb", PadTo(std::string("DDS ") + Little32(124) + Little32(0x1007) + Little32(60000) +
                                           Little32(60000) + Little32(0) + Little32(0) + Little32(1) +
                                           std::string(44, '\0') + Little32(32) + Little32(4) + "DXT1",
                                       512)});
    files.push_back({"psd bomb", PadTo(std::string("8BPS") + Big16(1) + std::string(6, '\0') + Big16(3) + Big32(30000) +
                                           Big32(30000) + Big16(8) + Big16(3),
                                       512)});
    files.push_back({"pgm bomb", PgmClaiming(60000, 60000)});
    files.push_back({"bmp bomb", BmpClaiming(60000, 60000)});
    files.push_back({"tga bomb", PadTo(std::string{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0} + Little16(65535) +
                                           Little16(65535) + std::string{24, 0},
                                       512)});
    files.push_back({"tiff bomb", TiffClaiming(60000, 60000)});
    files.push_back({"j2k bomb", PadTo(std::string("\xFF\x4F\xFF\x51", 4) + Big16(47) + Big16(0) + Big32(60000) +
                                           Big32(60000) + Big32(0) + Big32(0) + Big32(60000) + Big32(60000) +
                                           Big32(0) + Big32(0) + Big16(3) + std::string("\x07\x01\x01\x07\x01\x01\x07\x01\x01", 9),
                                       512)});
    // At the budget itself, from a few hundred bytes.
    {
        std::string jpeg = jpegBomb;
        const size_t frame = jpeg.find("\xFF\xC0");
        if (frame != std::string::npos)
            jpeg.replace(frame + 5, 4, Big16(16384) + Big16(16384));
        files.push_back({"jpeg at the budget", jpeg});
    }
    files.push_back({"png at the budget", PngClaiming(16384, 16384)});
    files.push_back({"gif at the budget", GifClaiming(16384, 16384, 16384, 16384)});
    files.push_back({"pgm at the budget", PgmClaiming(16384, 16384)});
    files.push_back({"bmp at the budget", BmpClaiming(16384, 16384)});
    files.push_back({"tiff at the budget", TiffClaiming(16384, 16384)});
    // Just within what 512 bytes may claim: decoded (or refused by the
    // decoder), at a cost bounded by the file's length.
    files.push_back({"bmp at the length limit", BmpClaiming(2896, 2896)});
    files.push_back({"tiff at the length limit", TiffClaiming(2896, 2896)});
    files.push_back({"png at the length limit", PngClaiming(2144, 2144)});
    files.push_back({"gif at the length limit", GifClaiming(1448, 1448, 1448, 1448)});
    files.push_back({"gif with a bomb as its second frame",
                     PadTo(std::string("GIF89a") + Little16(16) + Little16(16) + std::string{0, 0, 0} +
                               GifFrame(16, 16) + GifFrame(65535, 65535) + ";",
                           512)});
    // Other traps.
    TJpegOptions exif;
    exif.segments = ExifClaimingEntries(65535);
    files.push_back({"jpeg with exif claiming 65535 entries", MakeJpeg(exif)});
    std::string fill = MakeJpeg(TJpegOptions());
    const size_t frame = fill.find("\xFF\xC0");
    if (frame != std::string::npos)
        fill.insert(frame, std::string(200 * 65536, '\xFF'));
    files.push_back({"jpeg with 200 x 64 KiB of fill bytes", fill});
    files.push_back({"truncated xbm", "#define t_width 16\n#define t_height 16\nstatic char t_bits[] = { 0x0"});
    return files;
}
