#pragma once

#include "reader/PDFThumbnailStore.h"
#include "reader/VirtualAccessible.h"

#include <QImage>
#include <QPointer>
#include <QScrollArea>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace qf {

class ThumbnailColumn;

// Whether thumbnails are drawn dark: the page theme in force from the three settings and the
// colour scheme, and dark for inverted lightness or a dark paper.
bool usesDarkPageTheme(const QString& mode, const QString& palette, bool followsSystem, bool schemeIsDark);
// Light pages turn dark while their colours keep their hues (inverted, then the hue turned half
// way round): each channel becomes c + 255 - max - min.
QImage invertedLightness(const QImage& image);

// The thumbnails of a book's pages in a scrolling column. Only rows in or near view ask the
// store for their picture; rows scrolled far away cancel their request and drop their picture.
class PDFThumbnailsContent : public QScrollArea, public VirtualAccessibleItems {
    Q_OBJECT

public:
    static constexpr int rowWidth = 178;
    static constexpr int boxWidth = 158;
    static constexpr int boxHeight = 206;
    static constexpr int rowPadding = 8;
    static constexpr int rowSpacing = 18;
    static constexpr int topPadding = 16;
    static constexpr int sidePadding = 14;
    static constexpr int bottomPadding = 24;

    PDFThumbnailsContent(QString path, QString documentID, std::int64_t pageCount, std::int64_t selectedPageIndex,
                         PDFThumbnailStore* store, std::function<void(std::int64_t)> onSelectPage,
                         QWidget* parent = nullptr);
    ~PDFThumbnailsContent() override;

    const QString& path() const { return m_path; }
    std::int64_t pageCount() const { return m_pageCount; }
    // The book's row changed under the list (its file moved, its page count became known): the
    // highlighted page and the place scrolled to stay.
    void setPath(const QString& path);
    void setPageCount(std::int64_t pageCount);
    std::int64_t activePageIndex() const { return m_activePageIndex; }
    // The reader saved a new page: highlight it and bring it to the middle.
    void setSelectedPageIndex(std::int64_t page);
    // Where a picture of that many pixels shows in a row's picture box: fitted, centred, in
    // the page's own aspect.
    static QRectF pictureRect(const QRectF& box, QSize imagePixels);
    // Row i's rectangle in the column's coordinates.
    QRect rowRect(std::int64_t page) const;
    void scrollToCentre(std::int64_t page);

    // Pages with a request out, with a picture, and whose render failed.
    int pendingCount() const;
    bool hasImage(std::int64_t page) const;
    bool hasFailed(std::int64_t page) const;
    bool isDarkTheme() const { return m_dark; }

    // One button per page, "Page 1" …, the highlighted one selected.
    std::vector<VirtualAccessibleItem> accessibleItems() const override;

    // Asks for the rows in or near view and cancels the rest (normally once per event-loop turn).
    void refreshRequests();

private:
    friend class ThumbnailColumn;
    struct Row {
        QImage image;
        QImage dark;  // the image with inverted lightness, made when first drawn dark
        bool failed = false;
        std::shared_ptr<ThumbnailTicket> ticket;
    };

    int rowHeight() const;
    void updateColumnHeight();
    void dropRows(std::int64_t fromPage);
    void scheduleRefresh();
    void selectPage(std::int64_t page);
    void updateTheme();

    QString m_path;
    QString m_documentID;
    std::int64_t m_pageCount = 0;
    std::int64_t m_activePageIndex = 0;
    QPointer<PDFThumbnailStore> m_store;
    std::function<void(std::int64_t)> m_onSelectPage;
    std::unordered_map<std::int64_t, Row> m_rows;
    ThumbnailColumn* m_column = nullptr;
    bool m_refreshQueued = false;
    bool m_dark = false;
    int m_spinnerPhase = 0;
};

}  // namespace qf
