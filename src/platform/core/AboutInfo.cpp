/*
 * Supplies the contents of an about display: links with fixed titles and symbol names, licence
 * notices and a version line. The link factories set a flag that visibleLinks later filters on.
 * Notices are assembled around a single shared permission text, and the version line is read from
 * the map that AppBundle::main fills from the build configuration.
 */
#include "platform/core/AboutInfo.h"

#include "model/Hash.h"
#include "platform/core/BuildConfig.h"

#include <QStringList>

namespace qf {

std::size_t AboutLink::hash() const
{
    // The URL goes in as its qHash value, while the title, symbol and flag are added directly.
    return Hasher().add(title).add(symbol).add(std::size_t(qHash(url))).add(directDistributionOnly).result();
}

AboutLink AboutLink::website(const QUrl& url)
{
    return {QStringLiteral("Website"), QStringLiteral("globe"), url, false};
}

AboutLink AboutLink::privacyPolicy(const QUrl& url)
{
    return {QStringLiteral("Privacy Policy"), QStringLiteral("checkmark.shield"), url, false};
}

AboutLink AboutLink::sourceCode(const QUrl& url)
{
    return {QStringLiteral("Source Code"), QStringLiteral("chevron.left.forwardslash.chevron.right"), url, false};
}

AboutLink AboutLink::reportIssue(const QUrl& url)
{
    return {QStringLiteral("Report an Issue"), QStringLiteral("exclamationmark.bubble"), url, false};
}

// The one factory here that sets directDistributionOnly, so visibleLinks(true) leaves its link
// out.
AboutLink AboutLink::sayThanks(const QUrl& url)
{
    return {QStringLiteral("Say Thanks"), QStringLiteral("heart"), url, true};
}

std::size_t Acknowledgement::hash() const
{
    return Hasher().add(name).add(notice).result();
}

Acknowledgement Acknowledgement::mit(const QString& name, const QString& holder, const std::optional<QString>& preamble)
{
    QStringList parts;
    if (preamble)
        parts << *preamble;
    parts << QStringLiteral("MIT License") << QStringLiteral("Copyright (c) ") + holder;
    return {name, parts.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n") + License::mitPermission()};
}

std::vector<AboutLink> AboutInfo::visibleLinks(bool appStore) const
{
    if (!appStore)
        return links;
    // The remaining links keep their order.
    std::vector<AboutLink> visible;
    for (const AboutLink& link : links)
        if (!link.directDistributionOnly)
            visible.push_back(link);
    return visible;
}

const QString& License::mitPermission()
{
    // Built on the first call and kept as a static, which is what makes returning a reference
    // valid.
    static const QString text = QStringLiteral(
        "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
        "associated documentation files (the \"Software\"), to deal in the Software without restriction, "
        "including without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, "
        "and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do so, "
        "subject to the following conditions:\n\n"
        "The above copyright notice and this permission notice shall be included in all copies or substantial "
        "portions of the Software.\n\n"
        "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT "
        "LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO "
        "EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER "
        "IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR "
        "THE USE OR OTHER DEALINGS IN THE SOFTWARE.");
    return text;
}

AppBundle AppBundle::main()
{
    // Each value is stored as a QString, which displayString needs: it ignores other types.
    QVariantMap info;
    info.insert(shortVersionKey, QString::fromUtf8(buildconfig::shortVersion));
    info.insert(buildVersionKey, QString::fromUtf8(buildconfig::buildNumber));
    info.insert(updateFeedURLKey, QString::fromUtf8(buildconfig::updateFeedURL));
    info.insert(updatePublicKeyKey, QString::fromUtf8(buildconfig::updatePublicKey));
    return AppBundle{info};
}

QString AppVersion::displayString(const AppBundle& bundle)
{
    // The fallback covers a bundle without info, a missing key and a value that is not a string,
    // such as the number 2. An empty string passes the type check and is shown as it is.
    const auto textOr = [&bundle](const QString& key, const QString& fallback) {
        if (!bundle.info)
            return fallback;
        const QVariant value = bundle.info->value(key);
        return value.typeId() == QMetaType::QString ? value.toString() : fallback;
    };
    // Strings "2.3" and "45" give "Version 2.3 (45)"; without info the result is "Version 1.0
    // (1)".
    return QStringLiteral("Version ") + textOr(AppBundle::shortVersionKey, QStringLiteral("1.0")) + QStringLiteral(" (")
           + textOr(AppBundle::buildVersionKey, QStringLiteral("1")) + QStringLiteral(")");
}

}  // namespace qf
