#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstddef>
#include <optional>
#include <vector>

namespace qf {

// One web link of the About pane.
struct AboutLink {
    QString title;
    QString symbol;  // system-symbol name shown beside the title
    QUrl url;
    bool directDistributionOnly = false;  // hidden in app-store builds

    const QString& id() const { return title; }

    bool operator==(const AboutLink&) const = default;
    std::size_t hash() const;

    static AboutLink website(const QUrl& url);
    static AboutLink privacyPolicy(const QUrl& url);
    static AboutLink sourceCode(const QUrl& url);
    static AboutLink reportIssue(const QUrl& url);
    static AboutLink sayThanks(const QUrl& url);
};

// A component the application uses, with its full licence notice.
struct Acknowledgement {
    QString name;
    QString notice;

    const QString& id() const { return name; }

    bool operator==(const Acknowledgement&) const = default;
    std::size_t hash() const;

    // Notice of an MIT-licensed component: [preamble,] "MIT License", "Copyright (c) <holder>",
    // joined by blank lines, then a blank line and the MIT permission text.
    static Acknowledgement mit(const QString& name, const QString& holder,
                               const std::optional<QString>& preamble = std::nullopt);
};

// The data of the About pane, filled by the application.
struct AboutInfo {
    QString name;
    QString tagline;
    std::vector<AboutLink> links;
    std::vector<Acknowledgement> acknowledgements;

    bool operator==(const AboutInfo&) const = default;

    // All links in order; in an app-store build without the direct-distribution-only ones.
    std::vector<AboutLink> visibleLinks(bool appStore) const;
};

namespace License {
// The MIT licence's permission text as published (the three paragraphs after the holder line).
const QString& mitPermission();
}  // namespace License

// The application's build description: an information dictionary whose keys follow the
// desktop bundle convention ("CFBundleShortVersionString", "CFBundleVersion", the update
// feed keys). `info` is absent for a bundle without one.
struct AppBundle {
    std::optional<QVariantMap> info;

    static inline const QString shortVersionKey = QStringLiteral("CFBundleShortVersionString");
    static inline const QString buildVersionKey = QStringLiteral("CFBundleVersion");
    // The two properties the updater reads: feed address and the feed-signing public key.
    static inline const QString updateFeedURLKey = QStringLiteral("QuirefoldUpdateFeedURL");
    static inline const QString updatePublicKeyKey = QStringLiteral("QuirefoldUpdatePublicKey");

    // The running application's own bundle: project version and build number from the build,
    // and the update feed address and key compiled in (empty when not configured).
    static AppBundle main();
};

namespace AppVersion {
// "Version <short> (<build>)"; a missing or non-text value falls back to "1.0" and "1".
QString displayString(const AppBundle& bundle);
}  // namespace AppVersion

}  // namespace qf
