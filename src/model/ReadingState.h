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

namespace qf {

// How the reader lays out pages.
enum class ReaderDisplayMode { continuousScroll, singlePage, twoPages };

template <>
struct EnumCases<ReaderDisplayMode> {
    static constexpr std::array values{
        std::pair{ReaderDisplayMode::continuousScroll, "continuousScroll"},
        std::pair{ReaderDisplayMode::singlePage, "singlePage"},
        std::pair{ReaderDisplayMode::twoPages, "twoPages"},
    };
};

// "Continuous Scroll", "Single Page", "Two Pages".
QString title(ReaderDisplayMode mode);

// Where the reader stood in a book the last time.
struct ReadingState {
    Uuid bookID;
    std::int64_t pageIndex = 0;
    std::optional<double> scrollPosition;  // fraction of the page
    std::optional<double> zoomScale;
    ReaderDisplayMode displayMode = ReaderDisplayMode::continuousScroll;
    Date updatedAt = 0;

    ReadingState(const Uuid& bookID, std::int64_t pageIndex, std::optional<double> scrollPosition,
                 std::optional<double> zoomScale, ReaderDisplayMode displayMode, Date updatedAt);
    // The starting state of a book that has none: page 0 in continuous scroll, stamped now.
    explicit ReadingState(const Uuid& bookID);

    // Numeric comparison of the optional numbers: 0.0 equals -0.0, NaN equals nothing.
    bool operator==(const ReadingState&) const = default;
    std::size_t hash() const;

    Json toJson() const;
    static ReadingState fromJson(const Json& json);
};

// A bookmarked page of a book.
struct PageBookmark {
    Uuid id;
    Uuid bookID;
    std::int64_t pageIndex = 0;
    std::optional<QString> title;
    QString note;  // possibly empty, never absent
    Date createdAt = 0;

    bool operator==(const PageBookmark&) const = default;
    std::size_t hash() const;

    Json toJson() const;
    static PageBookmark fromJson(const Json& json);
};

template <>
inline constexpr bool isKeyType<ReadingState> = true;
static_assert(KeyHashedAlike<ReadingState>);
template <>
inline constexpr bool isKeyType<PageBookmark> = true;
static_assert(KeyHashedAlike<PageBookmark>);

}  // namespace qf
