#pragma once
// The 40 x 30 thumbnails of the variables table, made once per version of
// a file (its path, byte size and modification time) and shared by every
// row that shows that file.

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <cstdint>
#include <unordered_map>

class TThumbnailCache {
public:
    static constexpr int kWidth = 40;
    static constexpr int kHeight = 30;
    // A picture up to this many pixels is decoded whole (at most 96 MB as
    // 24-bit pixels). A larger JPEG is decoded at 1/2, 1/4 or 1/8 of its
    // size, the first that fits; any other larger picture gets no
    // thumbnail. The file is read by the commands' picture loader.
    static constexpr int64_t kWholeDecodePixels = int64_t{32} << 20;
    // Thumbnails of files that no row shows any more are kept up to this
    // number, for variables that come back.
    static constexpr size_t kKeptUnused = 512;

    struct Key {
        QByteArray path;  // the bytes the file system sees
        int64_t size = -1;
        int64_t modified = 0;  // nanoseconds since the epoch
        bool operator==(const Key& other) const
        {
            return size == other.size && modified == other.modified && path == other.path;
        }
        bool operator!=(const Key& other) const { return !(*this == other); }
    };

    // The key of the file as it is now; false when it cannot be examined
    // (it is gone), and then there is nothing to decode.
    static bool KeyOf(const QString& file, Key& key);

    // The thumbnail of that version of the file, decoded on first use; a
    // null pixmap when the file cannot be loaded.
    const QPixmap& Get(const Key& key, const QString& file);

    // Marks the thumbnail of that version as still shown, when it is kept.
    void Touch(const Key& key);

    // Ends one refresh of the table: forgets the oldest thumbnails that it
    // did not use, beyond kKeptUnused.
    void EndRefresh();

    // How many files have been decoded, for the tests.
    int Decodes() const { return decodes; }

    // The thumbnail of a file as the table shows it, decoded now.
    static QPixmap Make(const QString& file);

private:
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    struct Entry {
        QPixmap pixmap;
        uint64_t lastUse = 0;
    };
    std::unordered_map<Key, Entry, KeyHash> entries;
    uint64_t refresh = 1;
    int decodes = 0;
};
