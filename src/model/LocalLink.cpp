/*
 * Turns the text of a local link into a route and a route back into text. Parsing splits the URL
 * first, checking each part's characters before any percent-decoding, and then lets the host
 * decide: the legacy host needs a path of ten components, while any other host must itself be a
 * valid alias with nothing after it. Refused text ends in the same ParseError whatever the cause.
 * Aliases are drawn from, and checked against, one shared alphabet.
 */
#include "LocalLink.h"

#include "Hash.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace qf {

namespace {

const char* const invalidLinkText = "This is not a valid Quirefold local link.";

[[noreturn]] void fail()
{
    throw LocalLink::ParseError();
}

// Character classes of the generic URL syntax (RFC 3986); everything is ASCII.
bool isAlpha(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char16_t c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char16_t c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreserved(char16_t c)
{
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(char16_t c)
{
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// Checks that every character of a part is a percent escape or one of the plain
// characters the part allows.
template <class Allowed>
bool isWellFormed(QStringView part, Allowed allowed)
{
    // Works on the still encoded text, and must run before percentDecoded(), which reads the two
    // digits after a "%" without checking that they are there.
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c == '%') {
            // In "a%4" the percent sign is at 1 and the size is 3, so 1 + 2 >= 3 refuses the
            // cut-off escape before the digits are read.
            if (i + 2 >= part.size())
                return false;
            if (!isHexDigit(part[i + 1].unicode()) || !isHexDigit(part[i + 2].unicode()))
                return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool isPathChar(char16_t c)
{
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/';
}

bool isQueryChar(char16_t c)
{
    return isPathChar(c) || c == '?';
}

// Expects a hex digit; any other character would fall through to the last line and give a
// meaningless number.
int hexValue(char16_t c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Percent-decodes a well-formed part; the bytes must form UTF-8.
QString percentDecoded(QStringView part)
{
    QByteArray bytes;
    bytes.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c == '%') {
            // "%C3%A9" gives 12 × 16 + 3 = 195 and 10 × 16 + 9 = 169, the two UTF-8 bytes of "é".
            // Bytes are gathered first because one character may span several escapes.
            bytes.append(static_cast<char>(hexValue(part[i + 1].unicode()) * 16 + hexValue(part[i + 2].unicode())));
            i += 2;
        } else {
            bytes.append(static_cast<char>(c));
        }
    }
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() gives a lazy result, and storing it in a QString is what runs the decoding.
    // hasError() is meaningful only after that.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        fail();
    return text;
}

// The parts of a URL as a standard parser gives them; the host and the path decoded.
struct UrlParts {
    QString scheme;
    QString host;
    QString path;
    bool hasQuery = false;
    bool hasFragment = false;
};

UrlParts splitUrl(QStringView url)
{
    UrlParts parts;

    // scheme ":"
    const qsizetype colon = url.indexOf(u':');
    // Covers a missing colon (-1) and an empty scheme (0), and so also keeps url[0] from being
    // read on empty text.
    if (colon <= 0 || !isAlpha(url[0].unicode()))
        fail();
    for (QChar c : url.first(colon)) {
        const char16_t u = c.unicode();
        if (!isAlpha(u) && !isDigit(u) && u != '+' && u != '-' && u != '.')
            fail();
    }
    parts.scheme = url.first(colon).toString();
    QStringView rest = url.sliced(colon + 1);

    // "#" fragment, then "?" query
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        if (!isWellFormed(rest.sliced(hash + 1), isQueryChar))
            fail();
        parts.hasFragment = true;
        // Cut off before the search for "?", since a fragment may hold one: "#a?b" is a fragment
        // and no query.
        rest = rest.first(hash);
    }
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        if (!isWellFormed(rest.sliced(question + 1), isQueryChar))
            fail();
        parts.hasQuery = true;
        rest = rest.first(question);
    }

    // "//" authority path; without an authority there is no host.
    if (!rest.startsWith(u"//"))
        fail();
    rest = rest.sliced(2);
    const qsizetype slash = rest.indexOf(u'/');
    QStringView authority = slash >= 0 ? rest.first(slash) : rest;
    // The path keeps its leading slash, so a lone trailing slash gives "/" and not an empty path.
    // For an alias link that is enough for parse() to refuse it.
    const QStringView path = slash >= 0 ? rest.sliced(slash) : QStringView();
    if (!isWellFormed(path, isPathChar))
        fail();

    // [ userinfo "@" ] host [ ":" port ]; the user information and port are not used.
    if (const qsizetype at = authority.indexOf(u'@'); at >= 0) {
        const auto isUserInfoChar = [](char16_t c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; };
        if (!isWellFormed(authority.first(at), isUserInfoChar))
            fail();
        // A second "@" stays in what follows and is refused there, as neither a host nor a port
        // may hold one.
        authority = authority.sliced(at + 1);
    }
    // An IP literal ("[...]") is never a link's host.
    QStringView host = authority;
    if (const qsizetype portColon = authority.indexOf(u':'); portColon >= 0) {
        // An empty port passes: "host:" leaves no character to check.
        for (QChar c : authority.sliced(portColon + 1))
            if (!isDigit(c.unicode()))
                fail();
        host = authority.first(portColon);
    }
    const auto isHostChar = [](char16_t c) { return isUnreserved(c) || isSubDelim(c); };
    if (!isWellFormed(host, isHostChar))
        fail();

    // Decoded only after the splitting, so that an escaped "%3A" or "%40" in the host is not taken
    // for a separator.
    parts.host = percentDecoded(host);
    parts.path = percentDecoded(path);
    return parts;
}

Uuid requireUuid(const QString& text)
{
    const std::optional<Uuid> uuid = Uuid::parse(text);
    if (!uuid)
        fail();
    return *uuid;
}

LocalLink parseLegacy(const QString& path)
{
    // Path components, leaving out the separators (and the empty ones between doubled
    // separators).
    const QStringList c = path.split(u'/', Qt::SkipEmptyParts);
    // The components are version, "libraries", id, "shelves", id, "books", id, "targets", kind,
    // id. The exact count also keeps the indexes below, up to c[9], in range.
    if (c.size() != 10)
        fail();
    if (c[0] != LocalLink::version || c[1] != u"libraries")
        fail();
    const Uuid libraryID = requireUuid(c[2]);
    if (c[3] != u"shelves")
        fail();
    const Uuid shelfID = requireUuid(c[4]);
    if (c[5] != u"books")
        fail();
    const Uuid bookID = requireUuid(c[6]);
    if (c[7] != u"targets")
        fail();
    const Uuid targetID = requireUuid(c[9]);
    // The kind word stands before the id in the path, but the target is built from both, so the id
    // is parsed first.
    const std::optional<LocalLink::Target> target = LocalLink::Target::fromKind(c[8], targetID);
    if (!target)
        fail();
    return LocalLink(LibraryID(libraryID), shelfID, bookID, *target);
}

}  // namespace

const std::array<QChar, LocalLink::aliasAlphabetSize>& LocalLink::aliasAlphabet()
{
    static const std::array<QChar, aliasAlphabetSize> alphabet = [] {
        // Leaves out i, l, o, 0 and 1, which are easily mistaken for one another. The order
        // matters to makeAlias(), which picks a symbol by its index.
        const char symbols[] = "abcdefghjkmnpqrstuvwxyz23456789";
        // The extra one is the string's terminating zero, which the loop below does not copy.
        static_assert(sizeof symbols == aliasAlphabetSize + 1);
        std::array<QChar, aliasAlphabetSize> list{};
        for (int i = 0; i < aliasAlphabetSize; ++i)
            list[i] = QLatin1Char(symbols[i]);
        return list;
    }();
    return alphabet;
}

LocalLink::ParseError::ParseError() : std::runtime_error(invalidLinkText) {}

QString LocalLink::ParseError::description() const
{
    return QString::fromLatin1(invalidLinkText);
}

std::size_t LocalLink::Source::hash() const
{
    return Hasher().add(m_shelfID).result();
}

std::optional<LocalLink::Target> LocalLink::Target::fromKind(QStringView kindWord, const Uuid& id)
{
    // Singular and plural are both accepted, in lower case only; url() writes the plural.
    if (kindWord == u"bookmark" || kindWord == u"bookmarks")
        return bookmark(id);
    if (kindWord == u"annotation" || kindWord == u"annotations")
        return annotation(id);
    return std::nullopt;
}

std::size_t LocalLink::Target::hash() const
{
    // The kind goes in with the id, so a bookmark and an annotation sharing an id feed the hasher
    // different values.
    return Hasher().add(static_cast<int>(kind)).add(id).result();
}

std::size_t LocalLink::Destination::hash() const
{
    return Hasher().add(libraryID).add(source).add(bookID).add(target).result();
}

LocalLink::Route LocalLink::Route::alias(QStringView aliasText)
{
    // Checked before the route is built, so bad text throws ParseError and gives no route.
    if (!isValidAlias(aliasText))
        fail();
    return Route(aliasText.toString());
}

std::optional<QString> LocalLink::Route::aliasText() const
{
    if (const QString* text = std::get_if<QString>(&m_value))
        return *text;
    return std::nullopt;
}

std::optional<LocalLink::Destination> LocalLink::Route::legacyDestination() const
{
    if (const Destination* destination = std::get_if<Destination>(&m_value))
        return *destination;
    return std::nullopt;
}

std::size_t LocalLink::Route::hash() const
{
    Hasher hasher;
    // The index tells which alternative is held and goes in first, keeping alias routes and legacy
    // routes apart.
    hasher.add(m_value.index());
    if (const QString* text = std::get_if<QString>(&m_value))
        hasher.add(*text);
    else
        hasher.add(std::get<Destination>(m_value));
    return hasher.result();
}

LocalLink::LocalLink(const LibraryID& libraryID, const Uuid& shelfID, const Uuid& bookID, const Target& target)
    : route(Route::legacy(Destination(libraryID, Source::shelf(shelfID), bookID, target)))
{
}

LocalLink LocalLink::parse(QStringView url)
{
    const UrlParts parts = splitUrl(url);
    // The scheme is compared without regard to case, the host below exactly as decoded.
    if (parts.scheme.toLower() != scheme)
        fail();
    if (parts.host.isEmpty())
        fail();
    // Returns before the test for a query or fragment, so a legacy link may carry either; both are
    // dropped.
    if (parts.host == legacyHost)
        return parseLegacy(parts.path);
    if (!parts.path.isEmpty() || parts.hasQuery || parts.hasFragment)
        fail();
    return LocalLink(Route::alias(parts.host));
}

std::optional<QString> LocalLink::url() const
{
    QString text = scheme + QLatin1StringView("://");
    if (const std::optional<QString> alias = route.aliasText())
        return text + *alias;
    // A route without alias text holds a destination, so there is a value to dereference.
    const Destination destination = *route.legacyDestination();
    // The legacy path has a fixed place for a shelf id, and parseLegacy() refuses a path without
    // one, so a source with no shelf has no URL.
    if (!destination.source.shelfID())
        return std::nullopt;
    const QLatin1StringView kind(destination.target.kind == Target::Kind::bookmark ? "bookmarks" : "annotations");
    // The components must keep the order and words that parseLegacy() expects, or a written link
    // could not be read back.
    text += legacyHost;
    text += u'/';
    text += version;
    text += QLatin1StringView("/libraries/") + destination.libraryID.rawValue.toString();
    text += QLatin1StringView("/shelves/") + destination.source.shelfID()->toString();
    text += QLatin1StringView("/books/") + destination.bookID.toString();
    text += QLatin1StringView("/targets/") + kind + u'/' + destination.target.id.toString();
    return text;
}

QString LocalLink::makeAlias()
{
    return makeAlias([] { return QRandomGenerator::system()->generate64(); });
}

// The source must give values spread over all 64 bits. One that kept returning 0 would never leave
// the inner loop, as 0 is among the rejected draws.
QString LocalLink::makeAlias(const std::function<std::uint64_t()>& draw)
{
    // Lemire's multiply-and-reject: uniform over the 31 symbols without modulo bias.
    constexpr std::uint64_t threshold = 16;  // 2^64 mod 31
    const auto& alphabet = aliasAlphabet();
    QString alias;
    alias.reserve(aliasLength);
    for (int i = 0; i < aliasLength; ++i) {
        // Widened to 128 bits before multiplying, so nothing is lost. The high half is the index,
        // 0 to 30, and the low half decides rejection: 16 of the 2^64 possible draws are refused,
        // leaving each symbol equally many. A draw of 2^63 gives 15.5 × 2^64, so index 15, "s".
        unsigned __int128 product = 0;
        do
            product = static_cast<unsigned __int128>(draw()) * aliasAlphabetSize;
        while (static_cast<std::uint64_t>(product) < threshold);
        alias.append(alphabet[static_cast<std::size_t>(product >> 64)]);
    }
    return alias;
}

bool LocalLink::isValidAlias(QStringView text)
{
    if (text.size() != aliasLength)
        return false;
    const auto& alphabet = aliasAlphabet();
    // The match is exact, so an upper-case letter makes the alias invalid.
    for (QChar c : text)
        if (std::find(alphabet.begin(), alphabet.end(), c) == alphabet.end())
            return false;
    return true;
}

}  // namespace qf
