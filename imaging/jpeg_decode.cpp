#include "imaging/jpeg_decode.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <vector>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "imaging/image.h"
#include "interpreter/regular_file.h"

#ifndef LIBJPEG_TURBO_VERSION
#error "the JPEG decoder needs libjpeg-turbo"
#endif

namespace {

constexpr size_t kSourceBlock = 64 * 1024;

struct TErrorManager {
    jpeg_error_mgr manager;
    jmp_buf exit;
};

// libjpeg's error exit must not return; it jumps back to the call that
// started the step. Only C frames (libjpeg's) lie in between.
[[noreturn]] void ErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TErrorManager*>(info->err)->exit, 1);
}

// Warnings (corrupt data that libjpeg decodes around) are not printed.
void OutputMessage(j_common_ptr) {}

// The file read in blocks from its start. Until the header has been read
// the reads stop at `limit`; at the end of the file an end-of-image marker
// is made up, as libjpeg's own file source does, so that a truncated file
// decodes as far as it goes.
struct TSource {
    jpeg_source_mgr manager;
    int fd = -1;
    long long offset = 0;  // of the next byte to read from the file
    long long limit = LLONG_MAX;
    bool started = false;
    JOCTET block[kSourceBlock];
};

TSource* SourceOf(j_decompress_ptr info)
{
    return reinterpret_cast<TSource*>(info->src);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info)
{
    TSource* source = SourceOf(info);
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    size_t got = 0;
    if (source->offset < source->limit) {
        const long long wanted = std::min<long long>(kSourceBlock, source->limit - source->offset);
        got = ReadFileAt(source->fd, source->offset, source->block, size_t(wanted));
    } else {
        ERREXIT(info, JERR_BAD_LENGTH);  // no header within the bound
    }
    if (got == 0) {
        if (!source->started)
            ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->manager.next_input_byte = kEndOfImage;
        source->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    source->started = true;
    source->offset += static_cast<long long>(got);
    source->manager.next_input_byte = source->block;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

// Skipped segments are seeked over: only the bytes that are looked at are
// read.
void SkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    TSource* source = SourceOf(info);
    if (size_t(count) <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += count;
        source->manager.bytes_in_buffer -= size_t(count);
        return;
    }
    source->offset += count - static_cast<long>(source->manager.bytes_in_buffer);
    source->manager.bytes_in_buffer = 0;
}

// FreeImage's CMYK rule: each of C, M, Y times K, as libjpeg gives them
// (an Adobe file's inverted inks come out as amounts of light).
void RgbFromCmyk(const JSAMPLE* cmyk, int width, unsigned char* rgb)
{
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = cmyk[3];
        rgb[0] = static_cast<unsigned char>(cmyk[0] * k / 255);
        rgb[1] = static_cast<unsigned char>(cmyk[1] * k / 255);
        rgb[2] = static_cast<unsigned char>(cmyk[2] * k / 255);
    }
}

}  // namespace

struct TJpegFile::TState {
    jpeg_decompress_struct info;
    TErrorManager error;
    TSource source;
    bool created = false;
    bool headerRead = false;

    ~TState()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

TJpegFile::TJpegFile() = default;
TJpegFile::~TJpegFile() = default;

namespace {

// The steps that may end in libjpeg's error exit; each returns false when
// it did. No C++ object lives in these frames.
bool CreateAndReadHeader(jpeg_decompress_struct* info, TErrorManager* error, TSource* source)
{
    if (setjmp(error->exit))
        return false;
    jpeg_create_decompress(info);
    info->src = &source->manager;
    source->manager.init_source = InitSource;
    source->manager.fill_input_buffer = FillInputBuffer;
    source->manager.skip_input_data = SkipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = TermSource;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    return jpeg_read_header(info, TRUE) == JPEG_HEADER_OK;
}

bool StartDecompress(jpeg_decompress_struct* info, TErrorManager* error)
{
    if (setjmp(error->exit))
        return false;
    return jpeg_start_decompress(info) == TRUE;
}

bool ReadRows(jpeg_decompress_struct* info, TErrorManager* error, JSAMPARRAY rows, int count,
              JDIMENSION* read)
{
    if (setjmp(error->exit))
        return false;
    *read = jpeg_read_scanlines(info, rows, JDIMENSION(count));
    return true;
}

}  // namespace

bool TJpegFile::ReadHeader(int fd)
{
    state = std::make_unique<TState>();
    state->info.err = jpeg_std_error(&state->error.manager);
    state->error.manager.error_exit = ErrorExit;
    state->error.manager.output_message = OutputMessage;
    state->source.fd = fd;
    state->source.limit = kMaxHeaderBytes;
    state->created = true;
    const bool read = CreateAndReadHeader(&state->info, &state->error, &state->source);
    // The frame header may have been read before the rest failed.
    claimedWidth = static_cast<long long>(state->info.image_width);
    claimedHeight = static_cast<long long>(state->info.image_height);
    if (!read) {
        state.reset();
        return false;
    }
    switch (state->info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
    case JCS_YCbCr:
    case JCS_CMYK:
    case JCS_YCCK:
        break;
    default:
        state.reset();
        return false;
    }
    state->source.limit = LLONG_MAX;
    state->headerRead = true;
    return true;
}

long long TJpegFile::GetWidth() const
{
    return state ? static_cast<long long>(state->info.image_width) : 0;
}

long long TJpegFile::GetHeight() const
{
    return state ? static_cast<long long>(state->info.image_height) : 0;
}

bool TJpegFile::IsArithmetic() const
{
    return state && state->info.arith_code;
}

bool TJpegFile::Decode(TImageColor& picture, int denominator)
{
    if (!state || !state->headerRead)
        return false;
    state->headerRead = false;
    jpeg_decompress_struct& info = state->info;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.scale_num = 1;
    info.scale_denom = (denominator == 2 || denominator == 4 || denominator == 8) ? unsigned(denominator) : 1;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    if (!StartDecompress(&info, &state->error))
        return false;
    const int width = int(info.output_width);
    const int height = int(info.output_height);
    TImageColor decoded;
    decoded.Allocate(width, height, false);
    if (width <= 0 || height <= 0 || decoded.GetWidth() != width || !decoded.GetData())
        return false;
    std::vector<JSAMPLE> cmykRows;
    const int batch = std::max(1, info.rec_outbuf_height);
    if (cmyk)
        cmykRows.resize(size_t(width) * 4 * size_t(batch));
    const size_t rowBytes = size_t(width) * 3;
    while (info.output_scanline < info.output_height) {
        const int first = int(info.output_scanline);
        const int count = std::min(batch, height - first);
        JSAMPROW rows[16];
        for (int i = 0; i < count && i < 16; ++i)
            rows[i] = cmyk ? cmykRows.data() + size_t(i) * size_t(width) * 4
                           : decoded.GetData() + size_t(first + i) * size_t(decoded.GetStride());
        JDIMENSION read = 0;
        if (!ReadRows(&info, &state->error, rows, std::min(count, 16), &read) || read == 0)
            return false;
        for (JDIMENSION i = 0; i < read; ++i) {
            unsigned char* row = decoded.GetData() + size_t(first) * size_t(decoded.GetStride()) +
                                 size_t(i) * size_t(decoded.GetStride());
            if (cmyk)
                RgbFromCmyk(rows[i], width, row);
            std::fill(row + rowBytes, row + decoded.GetStride(), 0);
        }
    }
    // The rest of the file (what follows the last scan) is not read.
    state.reset();
    picture.Swap(decoded);
    return true;
}
