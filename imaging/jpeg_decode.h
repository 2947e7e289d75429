#pragma once
// JPEG files decoded by libjpeg-turbo straight from an open file, with the
// settings that FreeImage's JPEG reader uses (the fast integer DCT, no
// smoothing upsampler), so that the pixels are the same bit for bit. No
// metadata is parsed; the Exif orientation is not applied.

#include <memory>

class TImageColor;

class TJpegFile {
public:
    // The frame header and the tables up to the first scan must lie within
    // this many bytes of the start of the file. Camera and phone files hold
    // them within a few hundred KB (Exif with its preview at most 64 KiB, an
    // ICC profile, XMP); extended XMP such as a phone's depth map reaches a
    // few MB. Segments that are skipped are seeked over, not read, so the
    // bound only limits the bytes read while looking for the next marker.
    static constexpr long long kMaxHeaderBytes = 16LL << 20;

    TJpegFile();
    ~TJpegFile();
    TJpegFile(const TJpegFile&) = delete;
    TJpegFile& operator=(const TJpegFile&) = delete;

    // Reads the header of the open file from its start; false when it is
    // no JPEG that libjpeg can decode to colour or grey, or the header does
    // not end within kMaxHeaderBytes. The file must stay open until the
    // decode.
    bool ReadHeader(int fd);
    long long GetWidth() const;
    long long GetHeight() const;
    // The size in the frame header, also when what follows it failed (0
    // when no frame header was read).
    long long GetClaimedWidth() const { return claimedWidth; }
    long long GetClaimedHeight() const { return claimedHeight; }
    // Whether the entropy coding is arithmetic (no camera writes it).
    bool IsArithmetic() const;

    // The pixels as 24-bit RGB, scaled by 1 / denominator (1, 2, 4 or 8)
    // while decoding. False leaves the picture as it was. One decode per
    // header.
    bool Decode(TImageColor& picture, int denominator);

private:
    struct TState;
    std::unique_ptr<TState> state;
    long long claimedWidth = 0;
    long long claimedHeight = 0;
};
