#pragma once

#include "model/Book.h"
#include "model/KitResources.h"
#include "model/ReadingCoverage.h"

#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace qf::BookPresentation {

// The fallback tile's colours, in this order.
inline constexpr std::array<QuirefoldPalette::SystemColor, 5> tileColors{
    QuirefoldPalette::SystemColor::indigo, QuirefoldPalette::SystemColor::teal, QuirefoldPalette::SystemColor::brown,
    QuirefoldPalette::SystemColor::purple, QuirefoldPalette::SystemColor::blue};

// The tile colour of a book, for every fallback cover: the first two hexadecimal characters of
// its id, modulo 5. The id is random, so tiles spread over all five colours.
std::size_t tileColorIndex(const Uuid& bookID);

// What the tile's white title must reach on its colour. Its letters are small (10 pixels), and
// their thin strokes cover few pixels whole: a little above 4.5:1, as for a selected row.
inline constexpr double tileTitleContrast = 4.75;

// One of the tile colours in an appearance, darkened (its hue kept) until the white title reads
// on it at tileTitleContrast: the system teal gave white 2.0:1 in the dark, brown 3.1:1.
QColor tileColor(std::size_t index, QuirefoldPalette::Appearance appearance);

// "1 page", "350 pages"; none without a page count of at least 1.
std::optional<QString> pageCountText(const std::optional<std::int64_t>& pageCount);

// The first run of exactly four digits in the file name lying within 1400 to 2100, as written.
std::optional<QString> publicationYear(const QString& fileName);

// Year and page count joined with " · "; none when neither is there.
std::optional<QString> metaLine(const Book& book);

// The read share as a whole percentage, halves away from zero: "13%".
QString coveragePercentText(const std::optional<ReadingCoverage>& coverage, const Book& book);

// "Reading coverage 13%, 39 of 300 pages".
QString coverageAccessibilityLabel(const std::optional<ReadingCoverage>& coverage, const Book& book);

// Whether the card shows its coverage column (a page count of at least 1).
bool showsCoverageColumn(const Book& book);

// The home cover's outline: square spine corners, rounded fore-edge corners.
QPainterPath homeCoverMask(const QRectF& rect);
// The faint spine line near the left edge; its x position.
double homeSpineLineX(const QRectF& rect);
// The fallback home cover's width / height.
inline constexpr double fallbackAspectRatio = 0.68;

}  // namespace qf::BookPresentation
