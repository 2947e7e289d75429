#include "functions/picture_reader.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "ui/display_pictures.h"

TPictureReader::TPictureReader(std::vector<std::string> files, bool makeGrey)
    : paths(std::move(files)), makeGrey(makeGrey)
{
    if (paths.size() < 2)
        return;
    try {
        worker = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        // No second thread: Take reads each picture itself.
    }
}

TPictureReader::~TPictureReader()
{
    if (!worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    changed.notify_all();
    worker.join();
}

// Reads file `index` into its slot; what it throws is kept for Take.
void TPictureReader::Read(size_t index)
{
    TPicture& picture = pictures[index % kSlots];
    std::exception_ptr& failure = failures[index % kSlots];
    failure = nullptr;
    try {
        picture.problem = LoadPicture(paths[index], picture.color);
        if (makeGrey)
            picture.color.ToGrayscale(picture.grey);
    } catch (...) {
        failure = std::current_exception();
    }
}

TPictureReader::TPicture& TPictureReader::Take()
{
    // Beyond the last file there is nothing to wait for.
    if (taken >= paths.size())
        throw std::out_of_range("no picture left to take");
    size_t index;
    if (!worker.joinable()) {
        index = taken++;
        Read(index);
    } else {
        std::unique_lock<std::mutex> lock(mutex);
        // Taking this picture hands the one before back.
        index = taken++;
        changed.notify_all();
        changed.wait(lock, [this, index] { return read > index; });
    }
    if (failures[index % kSlots])
        std::rethrow_exception(std::exchange(failures[index % kSlots], nullptr));
    return pictures[index % kSlots];
}

void TPictureReader::Work()
{
    for (size_t index = 0; index < paths.size(); ++index) {
        {
            // The slot is free once the caller holds the picture after the
            // one it last held there.
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this, index] { return quit || index < taken + kSlots - 1; });
            if (quit)
                return;
        }
        Read(index);
        {
            std::lock_guard<std::mutex> lock(mutex);
            read = index + 1;
        }
        changed.notify_all();
    }
}
