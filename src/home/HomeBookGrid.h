#pragma once

#include "CoverImageCache.h"
#include "HomeGridLayout.h"
#include "HomeBookIndex.h"
#include "HomeSections.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qf {

// The home grid: shelf sections of book covers in one painted scroll view, so a library of any
// size costs only the visible tiles. A book is chosen with a click (not when its PDF is
// missing); a secondary click asks for its context menu.
class HomeBookGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit HomeBookGrid(CoverImageCache& covers, QWidget* parent = nullptr);

    // The books to show, the sections that place them and the library root the cover files live
    // under.
    void setContent(std::vector<Book> books, std::vector<HomeGridSection> sections, std::optional<QString> libraryRoot);
    // Sections of the books given before.
    void setSections(std::vector<HomeGridSection> sections);
    // Sections of books given by value.
    void setSections(std::vector<HomeBookSection> sections, std::optional<QString> libraryRoot);
    const std::vector<HomeGridSection>& sections() const { return m_sections; }
    const Book& book(std::size_t section, std::size_t item) const { return m_books[m_sections[section].items[item]]; }
    // The book at a place of the list changed where it stands (same identifier, same sections):
    // its tiles show the new values.
    void replaceBook(std::size_t place, const Book& book);
    // A widget shown centred above the first section (the scan capsule), or none.
    void setTopWidget(QWidget* widget);

    const HomeGridLayout& layout() const { return m_layout; }
    // The item's frame in viewport coordinates.
    std::optional<QRect> itemRect(const Uuid& bookID, const QString& sectionID = {}) const;
    std::optional<Book> bookAt(QPoint viewportPoint) const;
    // The frame of one tile in viewport coordinates.
    QRect tileRect(std::size_t section, std::size_t item) const;

    QSize sizeHint() const override { return QSize(900, 640); }

    // The book whose tile has the keyboard focus.
    std::optional<Uuid> focusedBookID() const;
    // Whether the last frame showed every tile on screen in its place with its final picture
    // (its cover, or the fallback tile of a book without one).
    bool lastFrameWasComplete() const { return m_lastFrameComplete; }
    // Bytes held by the painted tile layers kept for the next frames.
    qsizetype keptLayerBytes() const { return m_layers.totalCost() * 1024; }

signals:
    void bookActivated(const qf::Book& book);
    void contextMenuRequested(const qf::Book& book, const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The pressed tile, by key, so that it survives a rebuild of the sections.
    struct Pressed {
        QString sectionID;
        Uuid bookID;
        bool operator==(const Pressed&) const = default;
    };
    std::optional<Pressed> pressedAt(QPointF viewportPoint) const;
    void scheduleRelayout(bool soon);
    // Repaints when asked, else only when the rows on screen moved. A tile with the keyboard
    // focus that was on screen stays on screen.
    void relayout(bool repaintAlways = true);
    void layOut(bool repaintAlways = true);
    // Where the rows and headers on screen are, relative to the top of the viewport.
    struct ScreenRows {
        struct Row {
            std::size_t section = 0;
            std::size_t firstItem = 0;  // -1 for the header
            std::size_t itemCount = 0;
            double y = 0;
            double height = 0;
            bool operator==(const Row&) const = default;
        };
        std::vector<Row> rows;
        double settledBottom = 0;
        bool operator==(const ScreenRows&) const = default;
    };
    ScreenRows screenRows() const;
    double coverHeight(std::size_t section, std::size_t item) const;
    void paintItem(QPainter& painter, const QRectF& cell, std::size_t section, std::size_t item, double pressAmount);
    // A tile is painted from kept layers: its text, the cover's shadow (one per size) and the
    // cover cut to its outline with edge and spine (one per picture, or the book's colour tile,
    // or a quiet placeholder of the final size while the picture is decoded). Scrolling only
    // draws pixmaps, and a cover that arrives costs only its own layer.
    enum class Picture { image, fallback, pending };
    struct TileLayer {
        QString key;
        QPixmap pixmap;
        QPointF offset;  // from the tile's corner, whole device pixels
    };
    TileLayer layer(const QString& key, const QRectF& area, const std::function<void(QPainter&)>& draw);
    TileLayer textLayer(const Book& book, QSizeF cell, double coverHeight);
    TileLayer coverLayer(const Book& book, Picture picture, const QImage& image, QSizeF cell, double coverHeight);
    TileLayer shadowLayer(QSizeF cell, double coverHeight);
    QString layerPlace(const QRectF& area) const;
    static QRectF coverRect(QSizeF cell, double coverHeight);
    static qsizetype layerCost(const QPixmap& pixmap);
    // Whether a tile on screen shows a book whose place in the list passes `shows`.
    bool anyTileOnScreen(const std::function<bool(std::uint32_t place)>& shows) const;
    void coverShapesChanged(const QList<CoverKey>& keys);
    // Asks for the covers of the rows on screen, and for those around them ahead of scrolling.
    void requestCovers(double top, double bottom);
    static constexpr double tileMargin = 24;  // room for the cover's shadow
    void paintHeader(QPainter& painter, const QRectF& rect, const HomeGridSection& section);
    void placeTopWidget();
    HomeGridLayout::Metrics metrics() const;
    // Keyboard focus: the tile's index in m_flat, moved by the arrow keys.
    std::optional<std::size_t> focusIndex() const;
    void moveFocus(std::size_t index);
    // Books added or removed move the focused tile: with `followFocus` (it was on screen) it
    // stays on screen, as when an import adds tiles above it.
    void placeSections(std::vector<HomeGridSection> sections, bool followFocus);
    // Whether the grid has the focus and its focused tile shows, at least in part.
    bool focusedTileShown() const;
    // Scrolls just enough for the whole tile to show.
    void scrollTileIntoView(std::size_t index);
    std::optional<std::size_t> verticalNeighbour(std::size_t index, bool down) const;
    void paintFocusRing(QPainter& painter);

    CoverImageCache& m_covers;
    std::vector<Book> m_books;
    std::vector<HomeGridSection> m_sections;
    std::optional<QString> m_root;
    // A cover's size is settled once its shape is known (a picture's proportions, or none): only
    // then are its row and everything below it painted, so nothing moves when pictures arrive.
    struct CoverSlot {
        std::optional<CoverKey> key;  // none without a library
        double height = 0;            // at the cover width
        bool settled = false;
        bool probed = false;          // its shape was asked for
    };
    // Whether the slot changed.
    bool updateSlot(CoverSlot& slot) const;
    CoverSlot& slotFor(const QString& fingerprint);
    const CoverSlot* slot(std::size_t section, std::size_t item) const;
    std::unordered_map<QString, CoverSlot> m_slotOfFingerprint;  // nodes stay put
    std::vector<CoverSlot*> m_slotOfPlace;  // the cover slot of each book of the list
    double m_settledBottom = 0;         // content above this y is painted
    QSet<QString> m_waitingFingerprints;  // painted while their picture was pending
    // The covers last asked for, and the stretch of content they were gathered from.
    std::pair<double, double> m_requestedRange{-1, -1};
    // Shapes asked for once the frame showing the first screen's covers has been painted.
    std::vector<CoverKey> m_probesAfterPaint;
    std::vector<CoverKey> m_onScreenCovers;
    std::vector<CoverKey> m_nearCovers;  // nearest first
    bool m_lastFrameComplete = false;
    int m_pendingThisFrame = 0;
    std::vector<std::pair<std::size_t, std::size_t>> m_flat;  // (section, item) of every tile, in order
    std::vector<std::size_t> m_sectionStarts;                 // index in m_flat of each section's first tile
    // Kept layers, cost in KiB: up to layerScreens times the viewport's pixels, within bounds.
    static constexpr double layerScreens = 4;
    static constexpr qsizetype minLayerKiB = 4 * 1024;
    static constexpr qsizetype maxLayerKiB = 64 * 1024;
    QCache<QString, TileLayer> m_layers;
    HomeGridLayout m_layout;
    HomeGridLayout::Metrics m_metrics;
    QPointer<QWidget> m_topWidget;
    std::optional<Pressed> m_pressed;
    bool m_pressInside = false;
    double m_pressAmount = 0;
    QVariantAnimation m_pressAnimation;
    QTimer m_relayoutTimer;
    std::optional<Pressed> m_focus;  // by key, so that it survives a rebuild of the sections
    bool m_keyboardFocus = false;
};

}  // namespace qf
