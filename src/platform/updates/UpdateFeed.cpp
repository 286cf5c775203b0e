#include "platform/updates/UpdateFeed.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace qf {

namespace {

bool isWebLink(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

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
            const bool ours = xml.namespaceUri() == ns;
            const bool plain = xml.namespaceUri().isEmpty();
            if (!sawRoot) {
                if (!plain || name != QLatin1String("rss"))
                    return UpdateFeedError{QStringLiteral("The update feed is not an RSS document.")};
                sawRoot = true;
            } else if (!current && plain && name == QLatin1String("channel")) {
                inChannel = true;
            } else if (inChannel && !current && plain && name == QLatin1String("item")) {
                current = RawItem{};
            } else if (current && ours && name == QLatin1String("version")) {
                current->version = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (current && ours && name == QLatin1String("channel")) {
                current->channel = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (current && plain && name == QLatin1String("link")) {
                current->link = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (current && plain && name == QLatin1String("title")) {
                current->title = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            }
        } else if (xml.isEndElement()) {
            if (current && xml.name() == QLatin1String("item") && xml.namespaceUri().isEmpty()) {
                raw.push_back(std::move(*current));
                current.reset();
            } else if (!current && xml.name() == QLatin1String("channel") && xml.namespaceUri().isEmpty()) {
                inChannel = false;
            }
        }
    }
    if (xml.hasError())
        return UpdateFeedError{QStringLiteral("The update feed is not valid XML (line %1: %2).")
                                   .arg(xml.lineNumber())
                                   .arg(xml.errorString())};
    if (!sawRoot)
        return UpdateFeedError{QStringLiteral("The update feed is not an RSS document.")};

    std::vector<UpdateItem> items;
    for (const RawItem& item : raw) {
        const QUrl link(item.link, QUrl::StrictMode);
        if (item.version.isEmpty() || !isWebLink(link))
            continue;
        items.push_back({item.version, item.channel.isEmpty() ? std::nullopt : std::optional(item.channel), link,
                         item.title});
    }
    if (items.empty() && !raw.empty())
        return UpdateFeedError{QStringLiteral("The update feed lists no version with a download page.")};
    return items;
}

int compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString l = i < left.size() ? left[i] : QStringLiteral("0");
        const QString r = i < right.size() ? right[i] : QStringLiteral("0");
        bool lNumber = false;
        bool rNumber = false;
        const qulonglong ln = l.toULongLong(&lNumber);
        const qulonglong rn = r.toULongLong(&rNumber);
        if (lNumber && rNumber) {
            if (ln != rn)
                return ln < rn ? -1 : 1;
        } else if (const int order = l.compare(r); order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    return 0;
}

std::optional<UpdateItem> newestAllowedItem(const std::vector<UpdateItem>& items, const QSet<QString>& allowedChannels)
{
    std::optional<UpdateItem> newest;
    for (const UpdateItem& item : items) {
        if (item.channel && !allowedChannels.contains(*item.channel))
            continue;
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}

}  // namespace qf
