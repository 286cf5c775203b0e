#include "CoverImageCache.h"

#include "store/SafePaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace qf {

struct CoverImageCache::Result {
    QString path;
    Key key;
    std::optional<QImage> image;  // none: missing or not an image
};

namespace {

// Reads one cover file; runs on a worker thread.
std::pair<std::optional<QImage>, std::pair<qint64, qint64>> decodeCover(const QString& path, int decodeWidth)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {std::nullopt, {-1, -1}};
    const std::pair<qint64, qint64> key{info.lastModified().toMSecsSinceEpoch(), info.size()};
    // The cover's folder is its parent; a link must not lead outside it.
    if (!SafePaths::staysInside(info.absolutePath(), info.absoluteFilePath()))
        return {std::nullopt, key};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > decodeWidth)
        reader.setScaledSize(QSize(decodeWidth, std::max(1, int(double(size.height()) * decodeWidth / size.width() + 0.5))));
    QImage image = reader.read();
    if (image.isNull())
        return {std::nullopt, key};
    return {image.convertToFormat(QImage::Format_ARGB32_Premultiplied), key};
}

}  // namespace

CoverImageCache::CoverImageCache(std::int64_t byteBudget, int decodeWidth, QObject* parent)
    : QObject(parent)
    , m_budget(byteBudget)
    , m_decodeWidth(decodeWidth)
    , m_images(qsizetype(std::max<std::int64_t>(1, byteBudget / 1024)))
    , m_alive(std::make_shared<bool>(true))
{
    m_pool.setMaxThreadCount(std::max(1, std::min(2, QThread::idealThreadCount())));
}

CoverImageCache::~CoverImageCache()
{
    *m_alive = false;
    m_pool.clear();
    m_pool.waitForDone();
}

CoverImageCache& CoverImageCache::shared()
{
    static CoverImageCache* cache = new CoverImageCache(defaultByteBudget, defaultDecodeWidth, QCoreApplication::instance());
    return *cache;
}

CoverImageCache::Lookup CoverImageCache::lookup(const QString& path)
{
    if (QImage* image = m_images.object(path))
        return {Lookup::State::image, *image};
    if (m_missing.contains(path))
        return {Lookup::State::none, {}};
    queue(path);
    return {Lookup::State::pending, {}};
}

std::optional<double> CoverImageCache::aspectRatio(const QString& path) const
{
    auto it = m_sizes.find(path);
    if (it == m_sizes.end() || it->height() <= 0)
        return std::nullopt;
    return double(it->width()) / double(it->height());
}

void CoverImageCache::queue(const QString& path)
{
    if (m_pending.contains(path))
        return;
    m_pending.insert(path);
    const int width = m_decodeWidth;
    QPointer<CoverImageCache> self(this);
    std::shared_ptr<bool> alive = m_alive;
    m_pool.start([self, alive, path, width] {
        if (!*alive)
            return;
        auto [image, key] = decodeCover(path, width);
        Result result{path, Key{key.first, key.second}, std::move(image)};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result = std::move(result)] {
                if (self)
                    self->finish(result);
            },
            Qt::QueuedConnection);
    });
}

void CoverImageCache::finish(const Result& result)
{
    m_pending.remove(result.path);
    m_keys.insert(result.path, result.key);
    if (result.image) {
        m_missing.remove(result.path);
        m_sizes.insert(result.path, result.image->size());
        const qsizetype kib = std::max<qsizetype>(1, result.image->sizeInBytes() / 1024);
        m_images.insert(result.path, new QImage(*result.image), kib);
    } else {
        m_images.remove(result.path);
        m_missing.insert(result.path);
    }
    emit imageReady(result.path);
}

void CoverImageCache::revalidate()
{
    QHash<QString, Key> known = m_keys;
    QPointer<CoverImageCache> self(this);
    std::shared_ptr<bool> alive = m_alive;
    m_pool.start([self, alive, known] {
        QStringList changed;
        for (auto it = known.cbegin(); it != known.cend() && *alive; ++it) {
            const QFileInfo info(it.key());
            const Key now = info.isFile() ? Key{info.lastModified().toMSecsSinceEpoch(), info.size()} : Key{};
            if (!(now == it.value()))
                changed << it.key();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, changed] {
                if (!self)
                    return;
                for (const QString& path : changed) {
                    self->m_images.remove(path);
                    self->m_missing.remove(path);
                    self->m_keys.remove(path);
                    self->queue(path);
                }
            },
            Qt::QueuedConnection);
    });
}

void CoverImageCache::waitForIdle()
{
    for (;;) {
        m_pool.waitForDone();
        QCoreApplication::processEvents();
        if (m_pending.isEmpty() && m_pool.activeThreadCount() == 0)
            return;
    }
}

std::int64_t CoverImageCache::cachedBytes() const
{
    return std::int64_t(m_images.totalCost()) * 1024;
}

}  // namespace qf
