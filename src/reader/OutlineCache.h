#pragma once

#include "pdf/PDFOutlineEntry.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qf {

class CancelFlag;

// The outlines of the books the sidebar names sections of, each read once per file and kept:
// off the main thread on first use, or handed in by the reader that already loaded it. Reads
// still under way when the cache goes are stopped, whatever the engine was doing with the file.
class OutlineCache : public QObject {
    Q_OBJECT

public:
    explicit OutlineCache(QObject* parent = nullptr);
    ~OutlineCache() override;

    // The outline when it is known; otherwise starts reading it and answers none.
    const std::vector<PDFOutlineEntry>* entries(const QString& path);
    void insert(const QString& path, std::vector<PDFOutlineEntry> entries);
    // The reader reads the outline of the book it opens with the engine instance that opens it:
    // until that open settles, the file is not opened here a second time (a damaged file would
    // be repaired twice). Each expect is settled once: with the outline read, or with none when
    // that open was dropped (a file no longer expected is then read here when asked for).
    void expect(const QString& path);
    void settle(const QString& path, std::optional<std::vector<PDFOutlineEntry>> entries);
    // The section of a page; none while the outline is being read or has no such section.
    std::optional<QString> sectionTitle(const QString& path, std::int64_t page);

signals:
    void loaded(const QString& path);

private:
    QHash<QString, std::vector<PDFOutlineEntry>> m_entries;
    QSet<QString> m_loading;
    QHash<QString, int> m_expected;
    std::shared_ptr<CancelFlag> m_stop;  // set when the cache goes
};

}  // namespace qf
