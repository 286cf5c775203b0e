#pragma once

#include <QSet>
#include <QString>

#include <array>
#include <string_view>

namespace qf {

// What the library does with a file, decided from its name alone.
enum class BookFileKind {
    supported,   // PDF: indexed and opened
    comingSoon,  // another book format: counted and copied, never opened
    other,       // anything else: ignored
};

// The coming-soon formats, lower case, in declaration order.
inline constexpr std::array<std::string_view, 12> kComingSoonExtensionList{
    "epub", "mobi", "azw", "azw3", "kfx", "fb2", "djvu", "djv", "cbz", "cbr", "lit", "prc"};

// The same list as a set, built once on first use (thread-safe).
const QSet<QString>& comingSoonExtensions();

// Text after the last "." of the last path component; empty when there is none.
QString pathExtension(const QString& path);

// Kind of the file at `path` (only its last component counts; the file is not touched).
BookFileKind bookFileKind(const QString& path);

}  // namespace qf
