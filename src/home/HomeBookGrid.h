#pragma once

#include "CoverImageCache.h"
#include "HomeGridLayout.h"
#include "HomeSections.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>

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

    // The sections to show and the library root the cover files live under.
    void setSections(std::vector<HomeBookSection> sections, std::optional<QString> libraryRoot);
    const std::vector<HomeBookSection>& sections() const { return m_sections; }
    // One book changed where it stands (same sections, same places): its tiles show the new
    // values. False when the grid does not show it.
    bool replaceBook(const Book& book);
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

private:
    // The pressed tile, by key, so that it survives a rebuild of the sections.
    struct Pressed {
        QString sectionID;
        Uuid bookID;
        bool operator==(const Pressed&) const = default;
    };
    std::optional<Pressed> pressedAt(QPointF viewportPoint) const;
    void scheduleRelayout(bool soon);
    void relayout();
    double coverHeight(std::size_t section, std::size_t item) const;
    void paintItem(QPainter& painter, const QRectF& cell, std::size_t section, std::size_t item, double pressAmount);
    // The finished tile (text, and the cover cut to its outline with edge, spine and shadow), kept
    // per book, size and appearance so that scrolling only draws pixmaps. A cover still being
    // decoded is a quiet placeholder of its final size.
    enum class Picture { image, fallback, pending };
    QPixmap composedTile(const Book& book, Picture picture, const QImage& image, QSizeF cell, double coverHeight);
    void coverShapesChanged(const QList<CoverKey>& keys);
    // Decodes the covers of the rows around the visible ones ahead of scrolling.
    void prefetchAround(double top, double bottom);
    static constexpr double tileMargin = 24;  // room for the cover's shadow
    void paintHeader(QPainter& painter, const QRectF& rect, const HomeBookSection& section);
    void placeTopWidget();
    HomeGridLayout::Metrics metrics() const;
    // Keyboard focus: the tile's index in m_flat, moved by the arrow keys.
    std::optional<std::size_t> focusIndex() const;
    void moveFocus(std::size_t index);
    std::optional<std::size_t> verticalNeighbour(std::size_t index, bool down) const;
    void paintFocusRing(QPainter& painter);

    CoverImageCache& m_covers;
    std::vector<HomeBookSection> m_sections;
    std::optional<QString> m_root;
    // A cover's size is settled once its shape is known (a picture's proportions, or none): only
    // then are its row and everything below it painted, so nothing moves when pictures arrive.
    struct CoverSlot {
        std::optional<CoverKey> key;  // none without a library
        double height = 0;            // at the cover width
        bool settled = false;
    };
    // Whether the slot changed.
    bool updateSlot(CoverSlot& slot) const;
    std::unordered_map<QString, CoverSlot> m_slotOfFingerprint;  // nodes stay put
    std::vector<std::vector<CoverSlot*>> m_paths;  // the cover slot of each book of each section
    // Where each book's tiles are, made when first needed after a rebuild.
    std::unordered_map<Uuid, std::vector<std::pair<std::size_t, std::size_t>>> m_placesOfBook;
    double m_settledBottom = 0;         // content above this y is painted
    QSet<QString> m_waitingFingerprints;  // painted while their picture was pending
    std::pair<double, double> m_prefetchedRange{-1, -1};
    bool m_lastFrameComplete = false;
    int m_pendingThisFrame = 0;
    std::vector<std::pair<std::size_t, std::size_t>> m_flat;  // (section, item) of every tile, in order
    std::vector<std::size_t> m_sectionStarts;                 // index in m_flat of each section's first tile
    QCache<QString, QPixmap> m_composites;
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
