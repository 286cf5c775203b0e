/*
 * Builds the list of shipped components with their licence notices anew on each call. Most texts
 * are read from files compiled into the application, while the MIT one is composed from its holder
 * line.
 */
#include "platform/core/AppAcknowledgements.h"

#include "model/IconImage.h"

#include <QFile>

namespace qf {

namespace {

// A full licence notice compiled into the application (see scripts/licence-texts.sh).
QString shippedNotice(const QString& resourcePath)
{
    QFile file(resourcePath);
    // A resource that cannot be opened gives an empty notice, and its component is still listed.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

QString licence(const char* name)
{
    // For "qt" this reads ":/licenses/qt.txt".
    return shippedNotice(QStringLiteral(":/licenses/%1.txt").arg(QLatin1String(name)));
}

}  // namespace

std::vector<Acknowledgement> quirefoldAcknowledgements()
{
    return {
        {QStringLiteral("Qt"), licence("qt")},
        {QStringLiteral("MuPDF"), licence("mupdf")},
        {QStringLiteral("SQLite"), licence("sqlite")},
        {QStringLiteral("BLAKE3"), licence("blake3")},
        Acknowledgement::mit(QStringLiteral("nlohmann/json"), QStringLiteral("2013-2022 Niels Lohmann")),
        {QStringLiteral("OpenSSL"), licence("openssl")},
        {QStringLiteral("Lucide"), shippedNotice(IconSet::licenseResourcePath.toString())},
    };
}

}  // namespace qf
