#pragma once

#include "Date.h"
#include "EnumText.h"
#include "JsonFwd.h"
#include "Uuid.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qf {

// The markup an annotation lays on the text.
enum class ReaderAnnotationKind { highlight, underline, strikeOut };

template <>
struct EnumCases<ReaderAnnotationKind> {
    static constexpr std::array values{
        std::pair{ReaderAnnotationKind::highlight, "highlight"},
        std::pair{ReaderAnnotationKind::underline, "underline"},
        std::pair{ReaderAnnotationKind::strikeOut, "strikeOut"},
    };
};

// Colour names only; the views decide what each one looks like.
enum class ReaderAnnotationColor { yellow, green, blue, pink, purple, red };

template <>
struct EnumCases<ReaderAnnotationColor> {
    static constexpr std::array values{
        std::pair{ReaderAnnotationColor::yellow, "yellow"}, std::pair{ReaderAnnotationColor::green, "green"},
        std::pair{ReaderAnnotationColor::blue, "blue"},     std::pair{ReaderAnnotationColor::pink, "pink"},
        std::pair{ReaderAnnotationColor::purple, "purple"}, std::pair{ReaderAnnotationColor::red, "red"},
    };
};

// "Highlight", "Underline", "Strikethrough".
QString title(ReaderAnnotationKind kind);

// Only highlights carry a chosen colour; underlines and strikethroughs are always red.
constexpr ReaderAnnotationColor effectiveColor(ReaderAnnotationKind kind, ReaderAnnotationColor color)
{
    return kind == ReaderAnnotationKind::highlight ? color : ReaderAnnotationColor::red;
}

// The colours offered for highlights: all but red, in declaration order.
constexpr std::array<ReaderAnnotationColor, 5> highlightColors()
{
    return {ReaderAnnotationColor::yellow, ReaderAnnotationColor::green, ReaderAnnotationColor::blue,
            ReaderAnnotationColor::pink, ReaderAnnotationColor::purple};
}

// One rectangle an annotation covers, in its page's coordinate space.
struct ReaderAnnotationRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Floating-point comparison: NaN equals nothing, 0 equals -0 (and hashes alike).
    bool operator==(const ReaderAnnotationRect&) const = default;
    std::size_t hash() const;

    Json toJson() const;
    static ReaderAnnotationRect fromJson(const Json& json);
};

// A highlight, underline or strikethrough on one page of a book.
struct ReaderAnnotation {
    Uuid id;
    Uuid bookID;
    std::int64_t pageIndex = 0;
    ReaderAnnotationKind kind = ReaderAnnotationKind::highlight;
    ReaderAnnotationColor color = ReaderAnnotationColor::yellow;
    std::vector<ReaderAnnotationRect> rects;
    std::optional<QString> selectedText;
    QString note;
    Date createdAt = 0;
    Date updatedAt = 0;

    bool operator==(const ReaderAnnotation&) const = default;
    std::size_t hash() const;

    Json toJson() const;
    static ReaderAnnotation fromJson(const Json& json);
};

template <>
inline constexpr bool isKeyType<ReaderAnnotationRect> = true;
static_assert(KeyHashedAlike<ReaderAnnotationRect>);
template <>
inline constexpr bool isKeyType<ReaderAnnotation> = true;
static_assert(KeyHashedAlike<ReaderAnnotation>);

}  // namespace qf
