#include "model/LocalLink.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <deque>
#include <unordered_set>

using namespace qf;

namespace {

const QString libraryText = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
const QString shelfText = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
const QString bookText = QStringLiteral("16FD2706-8BAF-433B-82EB-8C7FADA847DA");
const QString targetText = QStringLiteral("886313E1-3B8A-5372-9B90-0C9AEE199E5D");

Uuid uuid(const QString& text)
{
    return *Uuid::parse(text);
}

QString legacyUrl(const QString& kind = QStringLiteral("bookmarks"), const QString& host = QStringLiteral("local"))
{
    return QStringLiteral("quirefold://") + host + QStringLiteral("/v1/libraries/") + libraryText
           + QStringLiteral("/shelves/") + shelfText + QStringLiteral("/books/") + bookText + QStringLiteral("/targets/")
           + kind + u'/' + targetText;
}

LocalLink legacyLink(LocalLink::Target target)
{
    return LocalLink(LibraryID(uuid(libraryText)), uuid(shelfText), uuid(bookText), target);
}

void expectInvalid(const QString& url)
{
    try {
        LocalLink::parse(url);
        ADD_FAILURE() << "parsed: " << url.toStdString();
    } catch (const LocalLink::ParseError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("This is not a valid Quirefold local link."));
    }
}

}  // namespace

TEST(LocalLink, AliasAlphabet)
{
    QString alphabet;
    for (QChar c : LocalLink::aliasAlphabet())
        alphabet += c;
    EXPECT_EQ(alphabet, QStringLiteral("abcdefghjkmnpqrstuvwxyz23456789"));
    EXPECT_EQ(&LocalLink::aliasAlphabet(), &LocalLink::aliasAlphabet());
}

TEST(LocalLink, ParsesAliasLinkWithSchemeInAnyCase)
{
    const LocalLink expected(LocalLink::Route::alias(u"abcdefgh23"));
    for (const char* url : {"quirefold://abcdefgh23", "QUIREFOLD://abcdefgh23", "QuireFold://abcdefgh23",
                            "quirefold://%61bcdefgh23", "quirefold://user:secret@abcdefgh23:8080",
                            "quirefold://abcdefgh23:"}) {
        SCOPED_TRACE(url);
        const LocalLink link = LocalLink::parse(QString::fromLatin1(url));
        EXPECT_EQ(link, expected);
        EXPECT_EQ(link.route.aliasText(), QStringLiteral("abcdefgh23"));
        EXPECT_FALSE(link.route.legacyDestination());
    }
}

TEST(LocalLink, ParsesLegacyLink)
{
    const LocalLink bookmark = legacyLink(LocalLink::Target::bookmark(uuid(targetText)));
    EXPECT_EQ(LocalLink::parse(legacyUrl(QStringLiteral("bookmarks"))), bookmark);
    EXPECT_EQ(LocalLink::parse(legacyUrl(QStringLiteral("bookmark"))), bookmark);
    EXPECT_EQ(LocalLink::parse(legacyUrl(QStringLiteral("annotation"))),
              legacyLink(LocalLink::Target::annotation(uuid(targetText))));
    EXPECT_EQ(LocalLink::parse(legacyUrl(QStringLiteral("annotations"))),
              legacyLink(LocalLink::Target::annotation(uuid(targetText))));

    const auto destination = bookmark.route.legacyDestination();
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->libraryID, LibraryID(uuid(libraryText)));
    EXPECT_EQ(destination->source, LocalLink::Source::shelf(uuid(shelfText)));
    EXPECT_EQ(destination->bookID, uuid(bookText));
    EXPECT_FALSE(bookmark.route.isAlias());

    // Lower-case UUIDs parse and are written back in upper case.
    const LocalLink lower = LocalLink::parse(legacyUrl().toLower());
    EXPECT_EQ(lower, bookmark);
    EXPECT_EQ(lower.url(), legacyUrl());

    // The query and fragment of a legacy link are not looked at; neither are empty path
    // components.
    EXPECT_EQ(LocalLink::parse(legacyUrl() + QStringLiteral("?page=3&x=y#top")), bookmark);
    EXPECT_EQ(LocalLink::parse(legacyUrl() + u'/'), bookmark);
    EXPECT_EQ(LocalLink::parse(QString(legacyUrl()).replace(QStringLiteral("/books/"), QStringLiteral("//books/"))),
              bookmark);
    // Percent escapes are decoded before the path is read.
    EXPECT_EQ(LocalLink::parse(QString(legacyUrl()).replace(QStringLiteral("/books/"), QStringLiteral("/b%6Foks/"))),
              bookmark);
    EXPECT_EQ(LocalLink::parse(QString(legacyUrl()).replace(QStringLiteral("//local/"), QStringLiteral("//%6Cocal/"))),
              bookmark);
}

TEST(LocalLink, RejectsEveryMalformedLink)
{
    const QString legacy = legacyUrl();
    const QString invalid[] = {
        // alias form
        QStringLiteral("quirefold://ABCDEFGH23"),
        QStringLiteral("quirefold://abcdefgh2"),
        QStringLiteral("quirefold://abcdefgh234"),
        QStringLiteral("quirefold://abcdefghi2"),
        QStringLiteral("quirefold://abcdefghl2"),
        QStringLiteral("quirefold://abcdefgho2"),
        QStringLiteral("quirefold://abcdefgh20"),
        QStringLiteral("quirefold://abcdefgh21"),
        QStringLiteral("quirefold://abcdefgh23/"),
        QStringLiteral("quirefold://abcdefgh23?"),
        QStringLiteral("quirefold://abcdefgh23?x=1"),
        QStringLiteral("quirefold://abcdefgh23#"),
        QStringLiteral("quirefold://abcdefgh23#top"),
        QStringLiteral("quirefold://abcdefgh23/x"),
        QStringLiteral("quirefold://abcdefgh2%33%"),
        QStringLiteral("quirefold://abcdefgh2%3"),
        QStringLiteral("quirefold://abcdefgh2%G3"),
        QStringLiteral("quirefold://abcdefgh23:80a"),
        QStringLiteral("quirefold://[::1]"),
        QStringLiteral("quirefold://a@b@abcdefgh23"),
        QStringLiteral("quirefold://abcdefgh%C3%A9"),
        QStringLiteral("quirefold://abcdefgh%FF3"),
        QStringLiteral("quirefold://abcdefgh%003"),
        // scheme and host
        QStringLiteral("quirefold://"),
        QStringLiteral("quirefold:"),
        QStringLiteral("quirefold:abcdefgh23"),
        QStringLiteral("quirefold:/abcdefgh23"),
        QStringLiteral("quirefold:///abcdefgh23"),
        QStringLiteral("quirefold://user@"),
        QStringLiteral("https://abcdefgh23"),
        QStringLiteral("quirefolds://abcdefgh23"),
        QStringLiteral("quire-fold://abcdefgh23"),
        QStringLiteral("://abcdefgh23"),
        QStringLiteral("//abcdefgh23"),
        QStringLiteral("abcdefgh23"),
        QStringLiteral("1quirefold://abcdefgh23"),
        QString(),
        QStringLiteral(":"),
        // not a well-formed URL at all
        QStringLiteral(" quirefold://abcdefgh23"),
        QStringLiteral("quirefold://abcdefgh23 "),
        QStringLiteral("quirefold://abcd efgh23"),
        QStringLiteral("quirefold://abcdéfgh23"),
        QStringLiteral("quirefold://abcdefgh23\n"),
        QStringLiteral("quirefold://abcdefgh2") + QChar(0) + u'3',
        QStringLiteral("quirefold://abcdefgh23#a#b"),
        QStringLiteral("quirefold://abcdefgh23?a[1]"),
        // legacy form
        legacyUrl(QStringLiteral("bookmarks"), QStringLiteral("LOCAL")),
        legacyUrl(QStringLiteral("bookmarks"), QStringLiteral("Local")),
        legacyUrl(QStringLiteral("Bookmark")),
        legacyUrl(QStringLiteral("Bookmarks")),
        legacyUrl(QStringLiteral("notes")),
        legacyUrl(QString()),
        legacy.left(legacy.lastIndexOf(u'/')),
        legacy + QStringLiteral("/extra"),
        QString(legacy).replace(QStringLiteral("/shelves/"), QStringLiteral("/shelf/")),
        QString(legacy).replace(QStringLiteral("/v1/"), QStringLiteral("/v2/")),
        QString(legacy).replace(QStringLiteral("/v1/"), QStringLiteral("/V1/")),
        QString(legacy).replace(QStringLiteral("/libraries/"), QStringLiteral("/library/")),
        QString(legacy).replace(QStringLiteral("/books/"), QStringLiteral("/Books/")),
        QString(legacy).replace(QStringLiteral("/targets/"), QStringLiteral("/target/")),
        QString(legacy).replace(libraryText, QStringLiteral("{") + libraryText + u'}'),
        QString(legacy).replace(shelfText, shelfText.left(35)),
        QString(legacy).replace(bookText, QString(bookText).remove(u'-')),
        QString(legacy).replace(targetText, QStringLiteral("not-a-uuid")),
        QString(legacy).replace(QStringLiteral("/books/"), QStringLiteral("/books%2F/")) + QStringLiteral("/x"),
        QStringLiteral("quirefold://local"),
        QStringLiteral("quirefold://local/"),
        QStringLiteral("quirefold://local?x"),
    };
    for (const QString& url : invalid)
        expectInvalid(url);
}

TEST(LocalLink, RandomTextNeverEscapesAsAnythingButTheParseError)
{
    // Mutations of valid links: every outcome is a link or the one parse error.
    QRandomGenerator random(20240601);
    const QString pieces = QStringLiteral("quirefold:/local?#%@[]ABCabc239-_.~!$&'()*+,;=é \t\x01");
    const QString seeds[] = {QStringLiteral("quirefold://abcdefgh23"), legacyUrl(), legacyUrl().toLower()};
    int parsed = 0;
    int rejected = 0;
    for (int round = 0; round < 2000; ++round) {
        QString url = seeds[round % 3];
        const int edits = 1 + random.bounded(4);
        for (int e = 0; e < edits; ++e) {
            const int at = random.bounded(url.size() + 1);
            const QChar piece = pieces[random.bounded(pieces.size())];
            switch (random.bounded(3)) {
            case 0: url.insert(at, piece); break;
            case 1: if (at < url.size()) url.remove(at, 1); break;
            default: if (at < url.size()) url[at] = piece; break;
            }
        }
        try {
            const LocalLink link = LocalLink::parse(url);
            ++parsed;
            // Whatever parses builds a URL that parses back equal.
            const auto built = link.url();
            ASSERT_TRUE(built);
            EXPECT_EQ(LocalLink::parse(*built), link) << url.toStdString();
        } catch (const LocalLink::ParseError&) {
            ++rejected;
        }
    }
    EXPECT_GT(parsed, 0);
    EXPECT_GT(rejected, 0);
}

TEST(LocalLink, BuiltUrlsParseBackEqual)
{
    const LocalLink links[] = {
        LocalLink(LocalLink::Route::alias(u"23456789zz")),
        legacyLink(LocalLink::Target::bookmark(uuid(targetText))),
        legacyLink(LocalLink::Target::annotation(uuid(targetText))),
    };
    for (const LocalLink& link : links) {
        const auto url = link.url();
        ASSERT_TRUE(url);
        EXPECT_EQ(LocalLink::parse(*url), link) << url->toStdString();
    }
    EXPECT_EQ(links[0].url(), QStringLiteral("quirefold://23456789zz"));
    EXPECT_EQ(links[1].url(), legacyUrl(QStringLiteral("bookmarks")));
    EXPECT_EQ(links[2].url(), legacyUrl(QStringLiteral("annotations")));
}

TEST(LocalLink, LegacyLinkSeenFromAllBooksHasNoUrl)
{
    const LocalLink link(LocalLink::Route::legacy(LocalLink::Destination(
        LibraryID(uuid(libraryText)), LocalLink::Source::allBooks(), uuid(bookText),
        LocalLink::Target::bookmark(uuid(targetText)))));
    EXPECT_FALSE(link.url());
}

TEST(LocalLink, AliasRouteAcceptsOnlyValidAliases)
{
    EXPECT_EQ(LocalLink::Route::alias(u"zzzzzzzzzz").aliasText(), QStringLiteral("zzzzzzzzzz"));
    for (const char16_t* text : {u"", u"zzzzzzzzz", u"zzzzzzzzzzz", u"Zzzzzzzzzz", u"zzzzzzzzz1", u"zzzz zzzzz"}) {
        EXPECT_FALSE(LocalLink::isValidAlias(text));
        EXPECT_THROW(LocalLink::Route::alias(text), LocalLink::ParseError);
    }
    try {
        LocalLink::Route::alias(u"nope");
        ADD_FAILURE();
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "This is not a valid Quirefold local link.");
    }
}

TEST(LocalLink, TargetKindWords)
{
    const Uuid id = uuid(targetText);
    EXPECT_EQ(LocalLink::Target::fromKind(u"bookmark", id), LocalLink::Target::bookmark(id));
    EXPECT_EQ(LocalLink::Target::fromKind(u"bookmarks", id), LocalLink::Target::bookmark(id));
    EXPECT_EQ(LocalLink::Target::fromKind(u"annotation", id), LocalLink::Target::annotation(id));
    EXPECT_EQ(LocalLink::Target::fromKind(u"annotations", id), LocalLink::Target::annotation(id));
    for (const char16_t* word : {u"Bookmark", u"ANNOTATIONS", u"bookmarkss", u"highlight", u""})
        EXPECT_FALSE(LocalLink::Target::fromKind(word, id));
}

TEST(LocalLink, EqualityAndHash)
{
    const Uuid id = uuid(targetText);
    const Uuid other = uuid(bookText);
    EXPECT_NE(LocalLink::Target::bookmark(id), LocalLink::Target::annotation(id));
    EXPECT_NE(LocalLink::Source::shelf(id), LocalLink::Source::allBooks());
    EXPECT_EQ(LocalLink::Source::allBooks(), LocalLink::Source::allBooks());
    EXPECT_NE(LocalLink(LocalLink::Route::alias(u"abcdefgh23")), LocalLink(LocalLink::Route::alias(u"abcdefgh24")));

    const LocalLink a = legacyLink(LocalLink::Target::bookmark(id));
    const LocalLink b = LocalLink::parse(legacyUrl().toLower());
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<LocalLink>{}(a), std::hash<LocalLink>{}(b));
    EXPECT_NE(a, legacyLink(LocalLink::Target::bookmark(other)));
    EXPECT_NE(a, legacyLink(LocalLink::Target::annotation(id)));

    const std::unordered_set<LocalLink> set{a, b, LocalLink(LocalLink::Route::alias(u"abcdefgh23")),
                                            legacyLink(LocalLink::Target::annotation(id))};
    EXPECT_EQ(set.size(), 3u);
}

TEST(LocalLink, MadeAliasesAreValid)
{
    std::unordered_set<std::u16string> seen;
    for (int i = 0; i < 500; ++i) {
        const QString alias = LocalLink::makeAlias();
        EXPECT_TRUE(LocalLink::isValidAlias(alias)) << alias.toStdString();
        seen.insert(alias.toStdU16String());
    }
    EXPECT_GT(seen.size(), 495u);
}

TEST(LocalLink, AliasSymbolsAreDrawnWithoutBias)
{
    // A product whose low half is below 2^64 mod 31 = 16 is drawn again; the high half
    // of an accepted one picks the symbol.
    std::deque<std::uint64_t> draws = {
        0,                       // low half 0: drawn again
        0x0842108421084211ULL,   // low half 15: drawn again
        0xF7BDEF7BDEF7BDF0ULL,   // low half 16: symbol 30
        UINT64_MAX,              // symbol 30
        0x8000000000000000ULL,   // symbol 15
        1,                       // symbol 0
        0x0842108421084212ULL,   // symbol 1
        2, 3, 4, 5, 6,           // symbol 0 each
    };
    const QString alias = LocalLink::makeAlias([&draws] {
        const std::uint64_t value = draws.front();
        draws.pop_front();
        return value;
    });
    EXPECT_EQ(alias, QStringLiteral("99sabaaaaa"));
    EXPECT_TRUE(draws.empty());
}
