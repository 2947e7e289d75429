#pragma once
// Reads the pictures of a list of files in order on a second thread, one
// picture ahead of the caller: photo i + 1 is decoded while the caller works
// on photo i, and the thread goes straight on to the next photo whenever the
// caller is done with the one before. Each picture comes with the problem
// LoadPicture reports for its file (empty when it loaded), and with its grey
// version when asked for. Without a thread to be had the pictures are read
// on the caller's thread, with the same results.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/image.h"

class TPictureReader {
public:
    struct TPicture {
        TImageColor color;
        TImageGrayscale grey;
        std::string problem;
    };

    TPictureReader(std::vector<std::string> paths, bool makeGrey);
    // Stops reading ahead (a picture being decoded is finished first).
    ~TPictureReader();
    TPictureReader(const TPictureReader&) = delete;
    TPictureReader& operator=(const TPictureReader&) = delete;

    // The picture of the next file, once it is read; it stays valid until
    // the next call, which hands it back for reuse. Rethrows what reading
    // it threw. Past the last file, throws std::out_of_range.
    TPicture& Take();

private:
    static constexpr size_t kSlots = 2;

    void Read(size_t index);
    void Work();

    const std::vector<std::string> paths;
    const bool makeGrey;
    TPicture pictures[kSlots];
    std::exception_ptr failures[kSlots];

    std::thread worker;
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex: how many pictures the caller has taken, how many are
    // read, and whether reading stops.
    size_t taken = 0;
    size_t read = 0;
    bool quit = false;
};
