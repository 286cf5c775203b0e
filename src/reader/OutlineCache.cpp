/*
 * Looks outlines up by path and, on a miss, starts one background read whose result is posted back
 * to the application, where insert stores it and emits loaded. A path with an open expect is not
 * read here until settle clears it. Callers get null at first and ask again on loaded.
 */
#include "OutlineCache.h"

#include "pdf/PDFOutlineService.h"
#include "pdf/PdfDocument.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/BackgroundWork.h"

#include <QCoreApplication>
#include <QPointer>

namespace qf {

OutlineCache::OutlineCache(QObject* parent)
    : QObject(parent)
    , m_stop(std::make_shared<CancelFlag>())
{
}

OutlineCache::~OutlineCache()
{
    m_stop->cancel();
}

const std::vector<PDFOutlineEntry>* OutlineCache::entries(const QString& path)
{
    const auto it = m_entries.constFind(path);
    // The pointer leads into the hash, so a later insert may invalidate it: use it at once, do not
    // keep it.
    if (it != m_entries.constEnd())
        return &it.value();
    if (!m_loading.contains(path) && !m_expected.contains(path)) {
        m_loading.insert(path);
        QPointer<OutlineCache> self(this);
        runInBackground(BackgroundWork::bookReading, [self, path, stop = m_stop] {
            if (stop->isCancelled())
                return;
            std::vector<PDFOutlineEntry> read;
            // A failed open leaves the list empty, and that is stored too, so later requests do
            // not read the path again.
            if (const PdfOpenResult opened = PdfDocument::open(path, QString(), stop.get()); opened.document)
                read = PDFOutlineService::entries(*opened.document);
            // A stopped read gives whatever the engine had read by then: not the outline.
            if (stop->isCancelled())
                return;
            ApplicationEnd::postToApplication([self, path, read = std::move(read)]() mutable {
                if (self)
                    self->insert(path, std::move(read));
            });
        });
    }
    return nullptr;
}

void OutlineCache::insert(const QString& path, std::vector<PDFOutlineEntry> entries)
{
    m_loading.remove(path);
    m_entries.insert(path, std::move(entries));
    emit loaded(path);
}

void OutlineCache::expect(const QString& path)
{
    ++m_expected[path];
}

void OutlineCache::settle(const QString& path, std::optional<std::vector<PDFOutlineEntry>> entries)
{
    // After two expects the count is 2: the first settle leaves 1, which still blocks a read, and
    // the second removes the path.
    if (const auto it = m_expected.find(path); it != m_expected.end() && --it.value() <= 0)
        m_expected.erase(it);
    if (entries)
        return insert(path, std::move(*entries));
    // Whoever asked meanwhile asks again.
    if (!m_expected.contains(path))
        emit loaded(path);
}

std::optional<QString> OutlineCache::sectionTitle(const QString& path, std::int64_t page)
{
    const auto* list = entries(path);
    if (!list)
        return std::nullopt;
    return PDFOutlineService::sectionTitle(page, *list);
}

}  // namespace qf
