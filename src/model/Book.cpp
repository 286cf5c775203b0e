/*
 * Turns library identities and book records into JSON and back, hashes books, and works out the
 * title to show. The display title prefers the user's override, then either cleans up a title
 * taken from a file name or returns the stored one unchanged. Equality in the header is defaulted,
 * but the hash and the two JSON functions list the fields by hand, so a new field of Book has to
 * be added to each of them.
 */
#include "Book.h"

#include "Json.h"

#include "Hash.h"
#include "TextCase.h"

#include <QStringList>

namespace qf {

namespace {

// The Unicode White_Space property. Every such character lies in the BMP, so a UTF-16
// unit test is exact (surrogates are never white space).
bool isWhiteSpace(char16_t c)
{
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

QStringList whiteSpaceSeparatedWords(const QString& text)
{
    QStringList words;
    qsizetype start = -1;
    // The loop runs one step past the last character and treats the end as a separator, which
    // flushes a word that reaches the end; the size test comes first so that at() is not called
    // there. A start of -1 means no word is open, so runs of white space add no empty words: " a
    // bc" gives "a" and "bc".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || isWhiteSpace(text.at(i).unicode());
        if (separator) {
            if (start >= 0)
                words.append(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return words;
}

// Words that read better with their usual capitals.
QString knownTitleWord(const QString& lowerCased)
{
    // Keys must be in lower case, since the caller lowers the word before the lookup. An unknown
    // word yields an empty string, so no value here may be empty.
    static const std::pair<const char16_t*, const char16_t*> table[] = {
        {u"ai", u"AI"},
        {u"api", u"API"},
        {u"css", u"CSS"},
        {u"html", u"HTML"},
        {u"ios", u"iOS"},
        {u"javascript", u"JavaScript"},
        {u"typescript", u"TypeScript"},
    };
    for (const auto& [key, value] : table)
        if (lowerCased == QStringView(key))
            return QString::fromUtf16(value);
    return {};
}

}  // namespace

Json LibraryID::toJson() const
{
    return Json{{"rawValue", json::fromUuid(rawValue)}};
}

LibraryID LibraryID::fromJson(const Json& json)
{
    return LibraryID(json::toUuid(json::require(json, "rawValue"), "rawValue"));
}

QString Book::displayTitle() const
{
    // The override is tested first so that the user's wording is shown as typed, even for a title
    // that came from a file name.
    if (hasTitleOverride())
        return *titleOverride;
    if (titleSource == MetadataSource::filename)
        return prettifiedFilenameTitle(title);
    return title;
}

bool Book::hasTitleOverride() const
{
    // An empty override counts as none, and a true result guarantees that the optional holds a
    // value to dereference.
    return titleOverride && !titleOverride->isEmpty();
}

QString Book::prettifiedFilenameTitle(const QString& text)
{
    QString spaced = text;
    spaced.replace(u'_', u' ');
    spaced.replace(u'-', u' ');
    const QStringList words = whiteSpaceSeparatedWords(spaced);
    // Text made only of separators, such as "__-", has no words; returning it unchanged avoids a
    // blank title.
    if (words.isEmpty())
        return text;
    QStringList mapped;
    mapped.reserve(words.size());
    for (const QString& word : words) {
        // The lookup ignores case, while an unknown word keeps its own spelling after the first
        // character is handled. "HTML-api_css" splits into three words, all found in the table,
        // and becomes "HTML API CSS".
        const QString known = knownTitleWord(word.toLower());
        mapped.append(known.isEmpty() ? withUpperCasedFirstCharacter(word) : known);
    }
    return mapped.join(u' ');
}

std::size_t Book::hash() const
{
    // Covers the same fields as the defaulted equality, so equal books hash alike. Two versions of
    // one book that differ only in updatedAt are therefore different keys.
    return Hasher()
        .add(id)
        .add(relativePath)
        .add(fileName)
        .add(title)
        .add(titleOverride)
        .add(author)
        .add(titleSource)
        .add(authorSource)
        .add(fileSize)
        .add(pageCount)
        .add(fingerprint)
        .add(availability)
        .add(addedAt)
        .add(updatedAt)
        .result();
}

Json Book::toJson() const
{
    // The member names must match those read in fromJson. The four optional fields go through
    // putOptional, and the dates are written as plain seconds.
    Json object = Json::object();
    object["id"] = json::fromUuid(id);
    object["relativePath"] = json::fromText(relativePath);
    object["fileName"] = json::fromText(fileName);
    object["title"] = json::fromText(title);
    json::putOptional(object, "titleOverride", titleOverride, json::fromText);
    json::putOptional(object, "author", author, json::fromText);
    object["titleSource"] = json::fromEnum(titleSource);
    json::putOptional(object, "authorSource", authorSource, json::fromEnum<MetadataSource>);
    object["fileSize"] = fileSize;
    json::putOptional(object, "pageCount", pageCount, [](std::int64_t count) { return Json(count); });
    object["fingerprint"] = json::fromText(fingerprint);
    object["availability"] = json::fromEnum(availability);
    object["addedAt"] = addedAt;
    object["updatedAt"] = updatedAt;
    return object;
}

Book Book::fromJson(const Json& json)
{
    using namespace json;
    ensureObject(json);
    // Designated initialisers must follow the declaration order of Book, and the members are read
    // in that order. Fields with a default in the struct, such as titleSource and fileSize, are
    // still required here.
    return Book{
        .id = toUuid(require(json, "id"), "id"),
        .relativePath = toText(require(json, "relativePath"), "relativePath"),
        .fileName = toText(require(json, "fileName"), "fileName"),
        .title = toText(require(json, "title"), "title"),
        .titleOverride = optional(json, "titleOverride", toText),
        .author = optional(json, "author", toText),
        .titleSource = toEnum<MetadataSource>(require(json, "titleSource"), "titleSource"),
        .authorSource = optional(json, "authorSource", toEnum<MetadataSource>),
        .fileSize = toInt64(require(json, "fileSize"), "fileSize"),
        .pageCount = optional(json, "pageCount", toInt64),
        .fingerprint = toText(require(json, "fingerprint"), "fingerprint"),
        .availability = toEnum<BookAvailability>(require(json, "availability"), "availability"),
        .addedAt = toDouble(require(json, "addedAt"), "addedAt"),
        .updatedAt = toDouble(require(json, "updatedAt"), "updatedAt"),
    };
}

}  // namespace qf
