#pragma once

#include "pdf/PDFOutlineEntry.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qf {

// The outlines of the books the sidebar names sections of, each read once per file and kept:
// off the main thread on first use, or handed in by the reader that already loaded it.
class OutlineCache : public QObject {
    Q_OBJECT

public:
    explicit OutlineCache(QObject* parent = nullptr);
    ~OutlineCache() override;

    // The outline when it is known; otherwise starts reading it and answers none.
    const std::vector<PDFOutlineEntry>* entries(const QString& path);
    void insert(const QString& path, std::vector<PDFOutlineEntry> entries);
    // The section of a page; none while the outline is being read or has no such section.
    std::optional<QString> sectionTitle(const QString& path, std::int64_t page);

signals:
    void loaded(const QString& path);

private:
    QHash<QString, std::vector<PDFOutlineEntry>> m_entries;
    QSet<QString> m_loading;
};

}  // namespace qf
