#pragma once

#include "HomeGridLayout.h"
#include "HomeSections.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QVariantAnimation>

#include <optional>
#include <vector>

namespace qf {

class CoverImageCache;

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
    // A widget shown centred above the first section (the scan capsule), or none.
    void setTopWidget(QWidget* widget);

    const HomeGridLayout& layout() const { return m_layout; }
    // The item's frame in viewport coordinates.
    std::optional<QRect> itemRect(const Uuid& bookID, const QString& sectionID = {}) const;
    std::optional<Book> bookAt(QPoint viewportPoint) const;

    QSize sizeHint() const override { return QSize(900, 640); }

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

private:
    struct Pressed {
        std::size_t section;
        std::size_t item;
    };
    void scheduleRelayout();
    void relayout();
    double coverHeight(const Book& book) const;
    std::optional<QString> coverPath(const Book& book) const;
    void paintItem(QPainter& painter, const QRectF& cell, const Book& book, double pressAmount);
    void paintHeader(QPainter& painter, const QRectF& rect, const HomeBookSection& section);
    void placeTopWidget();
    HomeGridLayout::Metrics metrics() const;

    CoverImageCache& m_covers;
    std::vector<HomeBookSection> m_sections;
    std::optional<QString> m_root;
    HomeGridLayout m_layout;
    HomeGridLayout::Metrics m_metrics;
    QPointer<QWidget> m_topWidget;
    std::optional<Pressed> m_pressed;
    bool m_pressInside = false;
    double m_pressAmount = 0;
    QVariantAnimation m_pressAnimation;
    bool m_relayoutQueued = false;
};

}  // namespace qf
