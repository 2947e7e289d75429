#pragma once
// The sizes a GIF file claims, read from its blocks without decoding a
// pixel: the logical screen and the descriptor of every frame.

class TFileBytes;

struct TGifSize {
    long long screenWidth = 0;
    long long screenHeight = 0;
    long long frameWidth = 0;   // the first frame, the one that is decoded
    long long frameHeight = 0;
    long long largestPixels = 0;  // the largest area claimed anywhere
    long long largestWidth = 0;   // and its sides
    long long largestHeight = 0;
    int frames = 0;
};

// Walks the file from its start over every block (extensions and the
// image data skipped by their sub-block lengths) up to the trailer or the
// end of the file. False when the file is no GIF or holds no frame.
bool ReadGifSize(TFileBytes& file, TGifSize& size);
