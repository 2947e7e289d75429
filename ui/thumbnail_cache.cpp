#include "ui/thumbnail_cache.h"

#include <QFile>
#include <QImage>
#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <vector>

#include "imaging/image.h"
#include "ui/display_pictures.h"

bool TThumbnailCache::KeyOf(const QString& file, Key& key)
{
    // The name as QFile opens it, so that the key and the decode see the
    // same file.
    key.path = QFile::encodeName(file);
    struct stat status;
    if (key.path.isEmpty() || ::stat(key.path.constData(), &status) != 0)
        return false;
    key.size = static_cast<int64_t>(status.st_size);
    key.modified = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

// Uses the same three fields as operator==, so equal keys hash alike.
size_t TThumbnailCache::KeyHash::operator()(const Key& key) const
{
    const size_t path = qHash(key.path);
    const size_t stamp = std::hash<int64_t>()(key.size * 31 + key.modified);
    return path ^ (stamp + 0x9E3779B97F4A7C15ull + (path << 6) + (path >> 2));
}

QPixmap TThumbnailCache::Make(const QString& file)
{
    // The same loader as the commands': the same formats, the same budget,
    // and a file that is no regular file is not waited on.
    TPictureFile picture;
    if (picture.Open(QFile::encodeName(file).toStdString()) != TLoadResult::Loaded)
        return QPixmap();
    const int64_t width = picture.GetWidth();
    const int64_t height = picture.GetHeight();
    int denominator = 1;
    if (width * height > kWholeDecodePixels) {
        // Too large to decode whole for a 40 x 30 label. The JPEG decoder
        // can scale by 1/2, 1/4 and 1/8 while decoding.
        if (!picture.IsJpeg())
            return QPixmap();
        denominator = 2;
        while (denominator <= 8 && ((width + denominator - 1) / denominator) *
                                           ((height + denominator - 1) / denominator) >
                                       kWholeDecodePixels)
            denominator *= 2;
        if (denominator > 8)
            return QPixmap();
    }
    TImageColor pixels;
    if (picture.DecodeScaled(pixels, denominator) != TLoadResult::Loaded)
        return QPixmap();
    const QImage image = ToScreenImage(pixels);
    if (image.isNull())
        return QPixmap();
    return QPixmap::fromImage(image).scaled(kWidth, kHeight, Qt::IgnoreAspectRatio,
                                            Qt::FastTransformation);
}

const QPixmap& TThumbnailCache::Get(const Key& key, const QString& file)
{
    auto found = entries.find(key);
    if (found == entries.end()) {
        ++decodes;
        // A null pixmap is stored too, so a file that fails to load is not decoded again while its
        // entry is kept.
        found = entries.emplace(key, Entry{Make(file), 0}).first;
    }
    found->second.lastUse = refresh;
    // The reference survives later insertions, as unordered_map does not move its elements, but
    // not the entry's removal in EndRefresh.
    return found->second.pixmap;
}

void TThumbnailCache::Touch(const Key& key)
{
    const auto found = entries.find(key);
    if (found != entries.end())
        found->second.lastUse = refresh;
}

void TThumbnailCache::EndRefresh()
{
    std::vector<std::pair<uint64_t, const Key*>> unused;
    for (const auto& [key, entry] : entries)
        if (entry.lastUse != refresh)
            unused.emplace_back(entry.lastUse, &key);
    if (unused.size() > kKeptUnused) {
        const auto cut = unused.end() - static_cast<std::ptrdiff_t>(kKeptUnused);
        // Puts the oldest stamps before cut without a full sort: of 600 unused entries, the 88
        // oldest go.
        std::nth_element(unused.begin(), cut, unused.end());
        // Copies, because the pointers lead into the very entries that erase destroys.
        std::vector<Key> gone;
        for (auto it = unused.begin(); it != cut; ++it)
            gone.push_back(*it->second);
        for (const Key& key : gone)
            entries.erase(key);
    }
    ++refresh;
}
