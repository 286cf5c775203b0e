#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>
#include <vector>

namespace qf {

// The update feed is an RSS 2.0 document whose items describe released versions:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <rss version="2.0" xmlns:quirefold="urn:quirefold:updates">
//     <channel>
//       <title>Quirefold</title>
//       <item>
//         <title>Quirefold 1.2</title>
//         <quirefold:version>1.2</quirefold:version>
//         <quirefold:channel>beta</quirefold:channel>  <!-- optional; absent: the default channel -->
//         <link>https://example.org/download</link>    <!-- the download page, http(s) only -->
//       </item>
//     </channel>
//   </rss>
//
// The feed is served with a detached signature at the feed's address plus ".sig": the
// base64 text of the Ed25519 signature over the feed's exact bytes. With OpenSSL:
//   openssl genpkey -algorithm ed25519 -out key.pem
//   openssl pkey -in key.pem -pubout -outform DER | tail -c 32 | base64      (the public key to build in)
//   openssl pkeyutl -sign -rawin -inkey key.pem -in feed.xml | base64 -w0 > feed.xml.sig
inline constexpr auto kUpdateFeedNamespace = "urn:quirefold:updates";
inline constexpr qint64 kMaxUpdateFeedBytes = 1024 * 1024;
inline constexpr qint64 kMaxUpdateSignatureBytes = 1024;

struct UpdateItem {
    QString version;
    std::optional<QString> channel;  // absent: the default channel
    QUrl downloadPage;
    QString title;

    bool operator==(const UpdateItem&) const = default;
};

struct UpdateFeedError {
    QString message;
    bool operator==(const UpdateFeedError&) const = default;
};

// The feed's usable items in document order. Items without a version or without a web
// download page are left out; a feed whose every item is such fails, as does text that is
// not an RSS document.
std::variant<std::vector<UpdateItem>, UpdateFeedError> parseUpdateFeed(const QByteArray& data);

// Dotted versions compared part by part, missing parts counting as 0 ("1.2" == "1.2.0"): a
// part's leading number by value, then a part without a suffix is newer than one with a
// suffix ("1.3" > "1.3b1"), then the suffixes with their numbers by value ("b2" < "b10").
// Negative, zero or positive.
int compareVersions(const QString& a, const QString& b);

// The newest item whose channel is the default one or one of `allowedChannels`; the first of
// equal versions wins.
std::optional<UpdateItem> newestAllowedItem(const std::vector<UpdateItem>& items, const QSet<QString>& allowedChannels);

}  // namespace qf
