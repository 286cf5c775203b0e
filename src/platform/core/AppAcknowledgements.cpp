#include "platform/core/AppAcknowledgements.h"

#include <QFile>

namespace qf {

namespace {

QString gnuNotice(const QString& component, const QString& holder, const QString& licence, bool laterVersions,
                  const QString& spdx)
{
    return QStringLiteral("%1\n\nCopyright (C) %2\n\n"
                          "%1 is free software: you can redistribute it and/or modify it under the terms of the "
                          "%3 as published by the Free Software Foundation, version 3 of the License%5.\n\n"
                          "%1 is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without "
                          "even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the "
                          "%3 for more details.\n\n"
                          "SPDX-License-Identifier: %4")
        .arg(component, holder, licence, spdx,
             laterVersions ? QStringLiteral(" or (at your option) any later version") : QString());
}

QString lucideNotice()
{
    // The full text travels with the icons in the application's resources.
    QFile file(QStringLiteral(":/licenses/lucide.txt"));
    if (file.open(QIODevice::ReadOnly))
        return QString::fromUtf8(file.readAll()).trimmed();
    return QStringLiteral("ISC License\n\nCopyright (c) Lucide Icons and Contributors\n\n"
                          "SPDX-License-Identifier: ISC");
}

}  // namespace

std::vector<Acknowledgement> quirefoldAcknowledgements()
{
    return {
        {QStringLiteral("Qt"),
         gnuNotice(QStringLiteral("Qt"), QStringLiteral("The Qt Company Ltd. and other contributors"),
                   QStringLiteral("GNU Lesser General Public License"), false, QStringLiteral("LGPL-3.0-only"))},
        {QStringLiteral("MuPDF"),
         gnuNotice(QStringLiteral("MuPDF"), QStringLiteral("2004-2022 Artifex Software, Inc."),
                   QStringLiteral("GNU Affero General Public License"), true, QStringLiteral("AGPL-3.0-or-later"))},
        {QStringLiteral("SQLite"),
         QStringLiteral("SQLite is in the public domain.\n\n"
                        "The author disclaims copyright to this source code. In place of a legal notice, here is "
                        "a blessing:\n\n"
                        "May you do good and not evil.\n"
                        "May you find forgiveness for yourself and forgive others.\n"
                        "May you share freely, never taking more than you give.")},
        {QStringLiteral("BLAKE3"),
         QStringLiteral("BLAKE3\n\nCopyright (c) Jack O'Connor, Samuel Neves and the BLAKE3 contributors\n\n"
                        "This work is released into the public domain with CC0 1.0. Alternatively, it is "
                        "licensed under the Apache License 2.0.\n\n"
                        "SPDX-License-Identifier: CC0-1.0 OR Apache-2.0")},
        Acknowledgement::mit(QStringLiteral("nlohmann/json"), QStringLiteral("2013-2022 Niels Lohmann")),
        {QStringLiteral("OpenSSL"),
         QStringLiteral("OpenSSL\n\nCopyright (c) 1998-2023 The OpenSSL Project Authors\n\n"
                        "Licensed under the Apache License 2.0. You may obtain a copy of the License at "
                        "https://www.apache.org/licenses/LICENSE-2.0\n\n"
                        "SPDX-License-Identifier: Apache-2.0")},
        {QStringLiteral("Lucide"), lucideNotice()},
    };
}

}  // namespace qf
