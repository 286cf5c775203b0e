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

// The identity of one library folder.
struct LibraryID {
    Uuid rawValue;

    // A fresh random identity.
    LibraryID() : rawValue(Uuid::random()) {}
    explicit LibraryID(const Uuid& rawValue) : rawValue(rawValue) {}

    bool operator==(const LibraryID&) const = default;
    std::size_t hash() const { return rawValue.hash(); }

    Json toJson() const;
    static LibraryID fromJson(const Json& json);
};

// Whether a book's file can be opened.
enum class BookAvailability { available, unavailable, passwordRequired, trashed };

template <>
struct EnumCases<BookAvailability> {
    static constexpr std::array values{
        std::pair{BookAvailability::available, "available"},
        std::pair{BookAvailability::unavailable, "unavailable"},
        std::pair{BookAvailability::passwordRequired, "passwordRequired"},
        std::pair{BookAvailability::trashed, "trashed"},
    };
};

// One book file of the library as the store knows it.
struct Book {
    // Where a title or author came from.
    enum class MetadataSource { pdf, filename };

    Uuid id;
    QString relativePath;  // inside the library's "library" folder
    QString fileName;
    QString title;
    std::optional<QString> titleOverride;
    std::optional<QString> author;
    MetadataSource titleSource = MetadataSource::pdf;
    std::optional<MetadataSource> authorSource;
    std::int64_t fileSize = 0;
    std::optional<std::int64_t> pageCount;
    QString fingerprint;  // identity fingerprint
    BookAvailability availability = BookAvailability::available;
    Date addedAt = 0;
    Date updatedAt = 0;

    // The user's title when there is a non-empty one, else the title, made readable when
    // it came from the file name.
    QString displayTitle() const;
    bool hasTitleOverride() const;
    // "machine_learning-basics" -> "Machine Learning Basics".
    static QString prettifiedFilenameTitle(const QString& text);

    bool operator==(const Book&) const = default;
    std::size_t hash() const;

    Json toJson() const;
    static Book fromJson(const Json& json);
};

template <>
struct EnumCases<Book::MetadataSource> {
    static constexpr std::array values{
        std::pair{Book::MetadataSource::pdf, "pdf"},
        std::pair{Book::MetadataSource::filename, "filename"},
    };
};

template <>
inline constexpr bool isKeyType<LibraryID> = true;
static_assert(KeyHashedAlike<LibraryID>);
template <>
inline constexpr bool isKeyType<Book> = true;
static_assert(KeyHashedAlike<Book>);

}  // namespace qf
