/*
 * Reads an RSS update feed, orders version strings and picks the newest item a set of channels
 * permits. Parsing first gathers each item's raw texts in one pass, and only after the document
 * proves well formed does it drop items without a version or web link. Versions are compared part
 * by part between dots, each part by number and then by suffix. Selection relies on that order and
 * knows nothing of the XML.
 */
#include "platform/updates/UpdateFeed.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>

namespace qf {

namespace {

bool isWebLink(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// The text of the element just started, its children's included, up to its end: in one loop,
// as the reader's own readElementText recurses once per nested element.
QString elementText(QXmlStreamReader& xml)
{
    QString text;
    // Starts at 1 because the caller has already read the opening tag. Broken XML ends the loop
    // too, since atEnd is then true, and the caller finds the error later.
    qint64 depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            text += xml.text();
            break;
        default:
            break;
        }
    }
    return text;
}

// Kept as plain text until the whole feed is read; the link becomes a URL only then.
struct RawItem {
    QString version;
    QString channel;
    QString link;
    QString title;
};

}  // namespace

std::variant<std::vector<UpdateItem>, UpdateFeedError> parseUpdateFeed(const QByteArray& data)
{
    const QString ns = QString::fromLatin1(kUpdateFeedNamespace);
    QXmlStreamReader xml(data);
    std::vector<RawItem> raw;
    bool sawRoot = false;
    bool inChannel = false;
    std::optional<RawItem> current;

    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            // The namespace tells two elements named channel apart: the plain one encloses the
            // items, the one in the feed's namespace names an item's update channel.
            const bool ours = xml.namespaceUri() == ns;
            const bool plain = xml.namespaceUri().isEmpty();
            // The first start element is the root, so anything but a plain rss ends the parse at
            // once.
            if (!sawRoot) {
                if (!plain || name != QLatin1String("rss"))
                    return UpdateFeedError{QStringLiteral("The update feed is not an RSS document.")};
                sawRoot = true;
            } else if (!current && plain && name == QLatin1String("channel")) {
                inChannel = true;
            } else if (inChannel && !current && plain && name == QLatin1String("item")) {
                current = RawItem{};
            } else if (current && ours && name == QLatin1String("version")) {
                // elementText also consumes the closing tag, so the end-element branch below never
                // sees it.
                current->version = elementText(xml).trimmed();
            } else if (current && ours && name == QLatin1String("channel")) {
                current->channel = elementText(xml).trimmed();
            } else if (current && plain && name == QLatin1String("link")) {
                current->link = elementText(xml).trimmed();
            } else if (current && plain && name == QLatin1String("title")) {
                current->title = elementText(xml).trimmed();
            }
        } else if (xml.isEndElement()) {
            if (current && xml.name() == QLatin1String("item") && xml.namespaceUri().isEmpty()) {
                // An item is kept only at its closing tag; one cut off by broken XML is never
                // added.
                raw.push_back(std::move(*current));
                current.reset();
            } else if (!current && xml.name() == QLatin1String("channel") && xml.namespaceUri().isEmpty()) {
                inChannel = false;
            }
        }
    }
    // The loop stops on errors as well as at the end, so this check must come before any item is
    // used: one error discards the whole feed.
    if (xml.hasError())
        return UpdateFeedError{QStringLiteral("The update feed is not valid XML (line %1: %2).")
                                   .arg(xml.lineNumber())
                                   .arg(xml.errorString())};
    if (!sawRoot)
        return UpdateFeedError{QStringLiteral("The update feed is not an RSS document.")};

    std::vector<UpdateItem> items;
    for (const RawItem& item : raw) {
        // Strict mode makes a malformed address invalid instead of repairing it.
        const QUrl link(item.link, QUrl::StrictMode);
        if (item.version.isEmpty() || !isWebLink(link))
            continue;
        items.push_back({item.version, item.channel.isEmpty() ? std::nullopt : std::optional(item.channel), link,
                         item.title});
    }
    // A feed without items is a valid, empty answer; one whose items were all dropped is an error.
    if (items.empty() && !raw.empty())
        return UpdateFeedError{QStringLiteral("The update feed lists no version with a download page.")};
    return items;
}

namespace {

// Digit runs compared by value without converting (any length): leading zeros dropped,
// then the longer run is larger, then the text decides.
int compareDigitRuns(QStringView a, QStringView b)
{
    // One digit is always left, so "000" becomes "0" rather than nothing.
    while (a.size() > 1 && a.front() == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0'))
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // At equal length, the order of the digits as text is their order as numbers.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit would also accept digits of other scripts, which the zero stripping and text
    // order do not handle.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

qsizetype digitRunEnd(QStringView text, qsizetype from)
{
    while (from < text.size() && isAsciiDigit(text[from]))
        ++from;
    return from;
}

// Text with numbers inside: digit runs by value, everything else character by character.
int compareMixed(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        // For "b10" and "b9" the letters match, then 10 and 9 are compared as whole runs, so "b10"
        // is newer; by characters it would be older.
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            const qsizetype iEnd = digitRunEnd(a, i);
            const qsizetype jEnd = digitRunEnd(b, j);
            if (const int order = compareDigitRuns(a.sliced(i, iEnd - i), b.sliced(j, jEnd - j)); order != 0)
                return order;
            i = iEnd;
            j = jEnd;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // Everything shared was equal, so the text with something left is newer: "b1" comes after "b".
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

// One dotted part: its leading number first; with equal numbers a part without a suffix
// is the release and newer than one with a suffix ("3" > "3b1"), else the suffixes decide.
int compareVersionPart(QStringView a, QStringView b)
{
    const qsizetype aDigits = digitRunEnd(a, 0);
    const qsizetype bDigits = digitRunEnd(b, 0);
    // A part without a leading number counts as 0 with a suffix, so "beta" is older than "0".
    const QStringView aNumber = aDigits > 0 ? a.first(aDigits) : QStringView(u"0");
    const QStringView bNumber = bDigits > 0 ? b.first(bDigits) : QStringView(u"0");
    if (const int order = compareDigitRuns(aNumber, bNumber); order != 0)
        return order;
    const QStringView aSuffix = a.mid(aDigits);
    const QStringView bSuffix = b.mid(bDigits);
    if (aSuffix.isEmpty() || bSuffix.isEmpty())
        return aSuffix.isEmpty() == bSuffix.isEmpty() ? 0 : (aSuffix.isEmpty() ? 1 : -1);
    return compareMixed(aSuffix, bSuffix);
}

}  // namespace

int compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Missing parts count as "0": "1.2" equals "1.2.0" and is newer than "1.2.0b1".
        const QStringView l = i < left.size() ? QStringView(left[i]) : QStringView(u"0");
        const QStringView r = i < right.size() ? QStringView(right[i]) : QStringView(u"0");
        if (const int order = compareVersionPart(l, r); order != 0)
            return order;
    }
    return 0;
}

std::optional<UpdateItem> newestAllowedItem(const std::vector<UpdateItem>& items, const QSet<QString>& allowedChannels)
{
    std::optional<UpdateItem> newest;
    for (const UpdateItem& item : items) {
        // Items without a channel are open to everyone, even when the allowed set is empty.
        if (item.channel && !allowedChannels.contains(*item.channel))
            continue;
        // Strictly greater, so among equal versions the one listed first stays.
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}

}  // namespace qf
