#pragma once

#include "Book.h"
#include "Uuid.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>

namespace qf {

// A link of the application's own URL scheme to one bookmark or annotation of one book.
// Current links are "quirefold://" and a ten-symbol alias that the library database
// resolves; older links spell the destination out as
// "quirefold://local/v1/libraries/<library>/shelves/<shelf>/books/<book>/targets/<kind>/<id>".
class LocalLink {
public:
    static constexpr QLatin1StringView scheme{"quirefold"};
    static constexpr QLatin1StringView legacyHost{"local"};
    static constexpr QLatin1StringView version{"v1"};
    static constexpr int aliasLength = 10;
    static constexpr int aliasAlphabetSize = 31;

    // "abcdefghjkmnpqrstuvwxyz23456789": no i, l, o, 0 or 1, which read alike.
    static const std::array<QChar, aliasAlphabetSize>& aliasAlphabet();

    // Any malformed link. There is only the one case, and its text is what the user sees.
    class ParseError : public std::runtime_error {
    public:
        ParseError();
        QString description() const;
    };

    // The list a link was copied from: one shelf, or all books.
    class Source {
    public:
        static Source shelf(const Uuid& shelfID) { return Source(shelfID); }
        static Source allBooks() { return Source(std::nullopt); }

        bool isAllBooks() const { return !m_shelfID; }
        const std::optional<Uuid>& shelfID() const { return m_shelfID; }

        bool operator==(const Source&) const = default;
        std::size_t hash() const;

    private:
        explicit Source(std::optional<Uuid> shelfID) : m_shelfID(shelfID) {}
        std::optional<Uuid> m_shelfID;
    };

    // The bookmark or annotation a link points to.
    struct Target {
        enum class Kind { bookmark, annotation };

        Kind kind = Kind::bookmark;
        Uuid id;

        static Target bookmark(const Uuid& id) { return {Kind::bookmark, id}; }
        static Target annotation(const Uuid& id) { return {Kind::annotation, id}; }
        // "bookmark"/"bookmarks" and "annotation"/"annotations", exactly; no target for
        // any other word.
        static std::optional<Target> fromKind(QStringView kindWord, const Uuid& id);

        bool operator==(const Target&) const = default;
        std::size_t hash() const;
    };

    struct Destination {
        LibraryID libraryID;
        Source source;
        Uuid bookID;
        Target target;

        Destination(const LibraryID& libraryID, const Source& source, const Uuid& bookID, const Target& target)
            : libraryID(libraryID), source(source), bookID(bookID), target(target)
        {
        }

        bool operator==(const Destination&) const = default;
        std::size_t hash() const;
    };

    // How a link addresses its destination: a short alias, or the destination itself.
    class Route {
    public:
        // Throws ParseError when the text is not a valid alias, so an alias route always
        // holds one.
        static Route alias(QStringView aliasText);
        static Route legacy(const Destination& destination) { return Route(destination); }

        bool isAlias() const { return std::holds_alternative<QString>(m_value); }
        std::optional<QString> aliasText() const;
        std::optional<Destination> legacyDestination() const;

        bool operator==(const Route&) const = default;
        std::size_t hash() const;

    private:
        explicit Route(QString aliasText) : m_value(std::move(aliasText)) {}
        explicit Route(const Destination& destination) : m_value(destination) {}
        std::variant<QString, Destination> m_value;
    };

    Route route;

    explicit LocalLink(const Route& route) : route(route) {}
    // A legacy link seen from a shelf.
    LocalLink(const LibraryID& libraryID, const Uuid& shelfID, const Uuid& bookID, const Target& target);

    // Parses a link exactly as received (scheme, host and path letter case matter, and
    // nothing is normalised). Throws ParseError on any deviation from the grammar.
    static LocalLink parse(QStringView url);

    // The link's URL text: "quirefold://<alias>" or the legacy path with upper-case
    // UUIDs. None for a legacy route seen from all books, which the legacy form cannot
    // express.
    std::optional<QString> url() const;

    // A fresh alias of ten symbols drawn uniformly from the operating system's
    // cryptographically secure random source.
    static QString makeAlias();
    // The same, drawing 64-bit values from the given source.
    static QString makeAlias(const std::function<std::uint64_t()>& draw);

    static bool isValidAlias(QStringView text);

    bool operator==(const LocalLink&) const = default;
    std::size_t hash() const { return route.hash(); }
};

template <>
inline constexpr bool isKeyType<LocalLink> = true;
static_assert(KeyHashedAlike<LocalLink>);

}  // namespace qf
