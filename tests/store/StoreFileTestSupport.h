#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>

namespace qf::testing {

// Writes `contents` to root/relative, creating the folders on the way.
inline QString writeFile(const QString& root, const QString& relative, const QByteArray& contents = "x")
{
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
    return path;
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool exists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A temporary folder that is removed byte-wise, so names that are not UTF-8 (which
// Qt cannot spell) go too.
class TempDir {
public:
    TempDir() = default;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        ::nftw(
            QFile::encodeName(m_dir.path()).constData(),
            [](const char* path, const struct stat*, int, struct FTW*) { ::remove(path); return 0; }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    QString path() const { return m_dir.path(); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

inline std::string str(const QString& text) { return text.toStdString(); }

}  // namespace qf::testing
