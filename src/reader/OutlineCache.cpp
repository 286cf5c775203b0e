#include "OutlineCache.h"

#include "pdf/PDFOutlineService.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace qf {

OutlineCache::OutlineCache(QObject* parent)
    : QObject(parent)
{
}

OutlineCache::~OutlineCache() = default;

const std::vector<PDFOutlineEntry>* OutlineCache::entries(const QString& path)
{
    const auto it = m_entries.constFind(path);
    if (it != m_entries.constEnd())
        return &it.value();
    if (!m_loading.contains(path)) {
        m_loading.insert(path);
        QPointer<OutlineCache> self(this);
        QThreadPool::globalInstance()->start([self, path] {
            auto read = PDFOutlineService::entries(path);
            QMetaObject::invokeMethod(
                qApp, [self, path, read = std::move(read)]() mutable {
                    if (self)
                        self->insert(path, std::move(read));
                },
                Qt::QueuedConnection);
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

std::optional<QString> OutlineCache::sectionTitle(const QString& path, std::int64_t page)
{
    const auto* list = entries(path);
    if (!list)
        return std::nullopt;
    return PDFOutlineService::sectionTitle(page, *list);
}

}  // namespace qf
