#pragma once

#include "model/Book.h"
#include "model/ReadingCoverage.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRectF>

#include <optional>

class QPainter;

namespace qf {

// One book of the shelf books list: the book card on a rounded card background, filled with the
// selection fill (the accent, dark enough for its white text) when selected; a book whose file is
// missing is dimmed.
namespace BookSidebarRow {

inline constexpr double padding = 9;
inline constexpr double cornerRadius = 8;
inline constexpr double cardHeight = 72;  // the cover's height sets the card's
inline constexpr double rowHeight = cardHeight + 2 * padding;

struct CardColors {
    QColor primary;
    QColor secondary;
    QColor progressTint;
    bool operator==(const CardColors&) const = default;
};
CardColors cardColors(bool isSelected, const QPalette& palette);
// White in light appearance, the tertiary fill in dark.
QColor bookCardColor(const QPalette& palette);
double opacity(const Book& book);

// Paints the row into `rect` (the card background's rectangle).
void paint(QPainter& painter, const QRectF& rect, const Book& book, const std::optional<ReadingCoverage>& coverage,
           const QImage& cover, bool isSelected, const QPalette& palette);

}  // namespace BookSidebarRow
}  // namespace qf
