/*
 * Builds books and shelves with predictable ids and fields, so a test can state the expected
 * values itself.
 */
#pragma once

#include "model/Book.h"
#include "model/Shelf.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qf::test {

// A book with a fixed id made from a small number, so tests read their expectations plainly.
inline Uuid numberedID(int n, std::uint8_t firstByte = 0x10)
{
    Uuid::Bytes bytes{};
    bytes[0] = firstByte;
    // The number goes in low byte last: 258 gives byte 14 = 1 and byte 15 = 2.
    bytes[15] = std::uint8_t(n);
    bytes[14] = std::uint8_t(n >> 8);
    return Uuid(bytes);
}

inline Book makeBook(int n, QString title, std::optional<QString> author = std::nullopt)
{
    Book book;
    book.id = numberedID(n);
    book.title = std::move(title);
    book.author = std::move(author);
    // Reads book.title because the title parameter has already been moved from.
    book.fileName = book.title + QStringLiteral(".pdf");
    book.relativePath = book.fileName;
    book.fingerprint = QStringLiteral("file:%1").arg(n);
    return book;
}

inline Shelf makeShelf(int n, QString name, QString iconName = QStringLiteral("folder"), QString description = {})
{
    Shelf shelf;
    // The 0xA0 first byte keeps shelf 1 from equalling book 1, which starts with 0x10.
    shelf.id = numberedID(n, 0xA0);
    shelf.name = std::move(name);
    shelf.iconName = std::move(iconName);
    shelf.description = std::move(description);
    return shelf;
}

}  // namespace qf::test
