#pragma once

#include <QByteArray>
#include <QFile>

namespace qf::bench {

// The process's resident set from /proc/self/status, -1 where it cannot be read.
inline long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline long residentMiB()
{
    const long kib = residentKiB();
    return kib < 0 ? -1 : kib / 1024;
}

}  // namespace qf::bench
