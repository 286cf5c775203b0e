#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace qf {

class CancelFlag;
class PdfDocument;

// What one reading of a PDF file yields for the library's presentation.
struct PreparedPresentation {
    std::optional<QString> title;  // the document's title attribute when it is text
    std::optional<QString> author;
    std::optional<std::int64_t> pageCount;  // absent for a locked document
    std::optional<QByteArray> coverData;    // PNG of the first page
    bool isPasswordProtected = false;
    bool coverRanOutOfTime = false;  // no cover: drawing it took longer than its limit

    bool operator==(const PreparedPresentation&) const = default;
};

namespace BookMetadataReader {

// Cover geometry: page 0's media box fitted into 404 × 584 points at scale 2.
inline constexpr double kCoverWidth = 404;
inline constexpr double kCoverHeight = 584;
inline constexpr double kCoverScale = 2.0;
// A cover that takes more of the drawing thread's CPU time than this is given up.
inline constexpr std::chrono::milliseconds kCoverTimeLimit{5000};

// Opens the file as a PDF, through the engine's own reads of it; none when it cannot be read,
// is not a regular file or is no PDF. Any thread; touches no shared state. The cover is given up
// after `coverTimeLimit` of the drawing thread's CPU time. Once `cancel` is set (from another
// thread) it stops early: none, or no cover (not counted as running out of time).
std::optional<PreparedPresentation> readPresentation(const QString& path,
                                                     std::chrono::milliseconds coverTimeLimit = kCoverTimeLimit,
                                                     CancelFlag* cancel = nullptr);

// PNG of the document's first page as a cover; none when there is no page or no image, when
// drawing it takes longer than the limit (then `ranOutOfTime`, when given, is set) or when
// `cancel` stopped the drawing.
std::optional<QByteArray> coverPNGData(const PdfDocument& document,
                                       std::chrono::milliseconds timeLimit = kCoverTimeLimit,
                                       bool* ranOutOfTime = nullptr, CancelFlag* cancel = nullptr);

// Covers are a cache: written to a hidden temporary file beside `path` first (any
// thread), then put in place in one step, replacing an older cover. Not flushed to
// disk: a cover lost to a power cut is simply made again.
std::optional<QString> writeTemporaryBeside(const QString& path, const QByteArray& bytes);
bool replaceWithTemporary(const QString& temporary, const QString& path);
void discardTemporary(const QString& temporary);

}  // namespace BookMetadataReader

}  // namespace qf
