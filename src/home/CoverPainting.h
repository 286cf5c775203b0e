#pragma once

#include "model/Book.h"

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QRectF>
#include <QString>

class QPainter;

namespace qf::CoverPainting {

// Lays the text out in the width, at most `maxLines` lines (0: no limit), the last shown line
// ending in an ellipsis when text is left over. Returns the height used.
double drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                int maxLines, Qt::Alignment alignment = Qt::AlignLeft, bool draw = true);

// The fallback tile: the book's tile colour with its stored title in white, centred.
void paintFallbackTile(QPainter& painter, const QRectF& rect, const Book& book, const QPalette& palette);

// A home cover: the picture (or the tile) cut to the book outline with its edge, spine line and
// shadow. `image` null: the tile.
void paintHomeCover(QPainter& painter, const QRectF& rect, const Book& book, const QImage& image,
                    const QPalette& palette, bool withShadow = true);

// A home cover whose picture is still being read: its outline, edge and shadow around a quiet
// fill, at the size the picture will have.
void paintHomeCoverPlaceholder(QPainter& painter, const QRectF& rect, const QPalette& palette, bool withShadow = true);

// The home cover's shadow: blurred this much, this far below the cover, this dark.
inline constexpr double homeShadowRadius = 8;
inline constexpr QPointF homeShadowOffset{0, 4};
inline constexpr double homeShadowOpacity = 0.18;

// A small cover (cards, the duplicate sheet): the picture filling the frame, cropped, or the
// tile, in a 6-point rounded clip.
void paintBookCover(QPainter& painter, const QRectF& rect, const Book& book, const QImage& image,
                    const QPalette& palette);

// A soft shadow of a shape, blurred once per size and colour and kept.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QRectF& bounds, double radius, QPointF offset,
                 double opacity);
// The kept picture paintShadow draws: the shape's shadow on `bounds` grown by shadowMargin on
// every side, before the offset.
QImage shadowImage(const QPainterPath& shape, const QRectF& bounds, double radius, double opacity, double dpr);
int shadowMargin(double radius);

}  // namespace qf::CoverPainting
