#pragma once
// One fuzz input for the picture loader: the first byte chooses how the
// rest, as the contents of a file, is loaded (its value modulo 3): whole
// into a new buffer, opened and decoded at a reduced size, or into a
// buffer that already holds a picture.

#include <cstddef>
#include <cstdint>

// How many inputs loaded and how many did not, so that a run can show that
// its inputs reached the decoders.
struct TPictureFuzzCounts {
    size_t loaded = 0;
    size_t refused = 0;
};
TPictureFuzzCounts& PictureFuzzCounts();

// Loads the bytes as a file. Aborts when a loaded picture is empty or
// above the budget, or a failed load changed the buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
