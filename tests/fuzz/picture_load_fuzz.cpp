#include "tests/fuzz/picture_load_fuzz.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "picture load fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// The bytes as a file in memory, opened by its path as the commands open
// theirs.
class TMemoryFile {
public:
    TMemoryFile(const uint8_t* data, size_t size)
    {
        fd = memfd_create("picture", MFD_CLOEXEC);
        if (fd < 0)
            Fail("memfd_create failed");
        size_t done = 0;
        while (done < size) {
            const ssize_t wrote = write(fd, data + done, size - done);
            if (wrote <= 0)
                Fail("write failed");
            done += size_t(wrote);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~TMemoryFile() { close(fd); }
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;
    const std::string& Path() const { return path; }

private:
    int fd = -1;
    std::string path;
};

void CheckLoaded(const TImageColor& picture)
{
    const long long pixels = static_cast<long long>(picture.GetWidth()) * picture.GetHeight();
    if (picture.GetWidth() <= 0 || picture.GetHeight() <= 0 || !picture.GetData())
        Fail("a loaded picture is empty");
    if (pixels > kMaxPicturePixels)
        Fail("a loaded picture is above the budget");
}

std::vector<unsigned char> Bytes(const TImageColor& picture)
{
    return std::vector<unsigned char>(picture.GetData(),
                                      picture.GetData() + size_t(picture.GetStride()) * size_t(picture.GetHeight()));
}

}  // namespace

TPictureFuzzCounts& PictureFuzzCounts()
{
    static TPictureFuzzCounts counts;
    return counts;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned mode = data[0] % 3;
    const TMemoryFile file(data + 1, size - 1);
    bool loaded = false;
    if (mode == 0) {
        TImageColor picture;
        loaded = picture.Load(file.Path()) == TLoadResult::Loaded;
        if (loaded)
            CheckLoaded(picture);
        else if (picture.GetData())
            Fail("a failed load left pixels");
    } else if (mode == 1) {
        TPictureFile opened;
        if (opened.Open(file.Path()) == TLoadResult::Loaded) {
            if (opened.GetWidth() * opened.GetHeight() > kMaxPicturePixels)
                Fail("an opened picture is above the budget");
            TImageColor picture;
            loaded = opened.DecodeScaled(picture, opened.IsJpeg() ? 1 << (data[0] / 3 % 4) : 1) ==
                     TLoadResult::Loaded;
            if (loaded)
                CheckLoaded(picture);
        }
    } else {
        TImageColor picture;
        picture.Allocate(5, 3, true);
        picture.SetPixel(4, 2, 1, 2, 3);
        const std::vector<unsigned char> before = Bytes(picture);
        loaded = picture.Load(file.Path()) == TLoadResult::Loaded;
        if (loaded)
            CheckLoaded(picture);
        else if (picture.GetWidth() != 5 || Bytes(picture) != before)
            Fail("a failed load changed the buffer");
    }
    ++(loaded ? PictureFuzzCounts().loaded : PictureFuzzCounts().refused);
    return 0;
}
