// The cover cache's reads of a cover's file on a worker: the file the store names, its stamp and
// its start (a probe's shape) or the whole of it (a decode).

#include "CoverImageCacheInternal.h"
#include "model/PlainFile.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

namespace qf {

namespace {

// A regular file's stamp and its first `limit` bytes (all of it for -1).
struct FileBytes {
    CoverImageCache::FileStamp stamp;
    QByteArray data;
};

std::optional<FileBytes> readFileStart(const QString& path, qint64 limit)
{
    struct stat info {};
    const int handle = covercache::openCoverFile(path, info);
    if (handle < 0)
        return std::nullopt;
    const auto closing = qScopeGuard([handle] { ::close(handle); });
    FileBytes file{covercache::stampOf(info), {}};
    const qint64 wanted = limit < 0 ? file.stamp.size : std::min(limit, file.stamp.size);
    file.data.resize(qsizetype(wanted));
    qint64 read = 0;
    while (read < wanted) {
        const ssize_t got = ::read(handle, file.data.data() + read, std::size_t(wanted - read));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        read += got;
    }
    file.data.truncate(qsizetype(read));
    return file;
}

// The bytes a probe reads: the store's covers have their header chunks well within them.
constexpr qint64 headerBytes = 4096;

}  // namespace

int covercache::openCoverFile(const QString& path, struct stat& info)
{
    // Something other than a file (a pipe) in a cover's place must not hold a worker; a short
    // read of a share that honours the non-blocking flag would be no picture.
    return openPlainFile(QFile::encodeName(path).constData(), O_RDONLY, info);
}

// The store names the file; a missing file, a refused name or data that is no image all mean no
// cover. One open and one read of the file (a PNG probe reads its start only): the stamp comes
// from the open file. The store's PNG files are read as such; any other format the toolkit
// reads is read whole and found by its content. Runs on a worker.
void covercache::readCover(const SafePaths::CoversFolder& covers, const CoverKey& key, bool decode, int decodeWidth,
                           DecodeBuffer& buffer, CoverImageCache::Shape& shape, CoverImageCache::FileStamp& stamp,
                           std::optional<QImage>& picture)
{
    shape = {CoverImageCache::Shape::State::none, {}};
    const std::optional<QString> path = covers.tryCoverFile(key.fingerprint);
    if (!path)
        return;
    std::optional<FileBytes> file = readFileStart(*path, decode ? -1 : headerBytes);
    if (!file)
        return;
    // Another format, or a PNG header longer than the start read: the whole file then.
    const auto readWhole = [&] {
        file = readFileStart(*path, -1);
        return file.has_value();
    };
    if (!decode && !isPNG(file->data) && file->data.size() < file->stamp.size && !readWhole())
        return;
    auto [size, image] = readPicture(file->data, decode ? &buffer : nullptr);
    if (!decode && !size.isValid() && file->data.size() < file->stamp.size) {
        if (!readWhole())
            return;
        std::tie(size, image) = readPicture(file->data, nullptr);
    }
    stamp = file->stamp;
    if (!decode) {
        if (size.isValid() && !size.isEmpty())
            shape = {CoverImageCache::Shape::State::image, size};
        return;
    }
    if (image.isNull())
        return;
    shape = {CoverImageCache::Shape::State::image, size.isValid() ? size : image.size()};
    picture = CoverImageCache::scaledForDisplay(std::move(image), decodeWidth);
}

}  // namespace qf
