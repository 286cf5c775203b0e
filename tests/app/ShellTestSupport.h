#pragma once

#include "app/ShellDesktopServices.h"
#include "home/HomeTestSupport.h"
#include "support/PaletteTestSupport.h"
#include "workspace/WorkspaceTestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>

namespace qf::test {

// A workspace fixture whose reveal buttons show folders through a recording fake.
class ShellFixture : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        ShellDesktopServices::installRevealer(&shellRevealer);
    }
    void TearDown() override
    {
        ShellDesktopServices::installRevealer(nullptr);
        WorkspaceFixture::TearDown();
    }

    // Creates an empty library, its root at root().
    void openEmptyLibrary()
    {
        makeWorkspace();
        settle();
        createLibrary();
    }

    FakeFileRevealer shellRevealer;
};

inline void click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// The files and folders under `path`, with their sizes, to tell that nothing was touched.
inline QStringList folderListing(const QString& path)
{
    QStringList listing;
    QDir dir(path);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        listing << info.fileName() + QLatin1Char(':') + QString::number(info.size());
        if (info.isDir())
            for (const QString& inner : folderListing(info.filePath()))
                listing << info.fileName() + QLatin1Char('/') + inner;
    }
    return listing;
}

// Saves a light and a dark picture of `widget` at `size` into $QUIREFOLD_SCREENSHOT_DIR, when set.
inline void saveScreenshots(QWidget* widget, const QString& name, QSize size)
{
    const QString dir = qEnvironmentVariable("QUIREFOLD_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    widget->resize(size);
    widget->show();
    QCoreApplication::processEvents();
    widget->setPalette(QPalette());
    QCoreApplication::processEvents();
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral("-light.png"));
    widget->setPalette(darkPalette());
    QCoreApplication::processEvents();
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral("-dark.png"));
    widget->setPalette(QPalette());
}

}  // namespace qf::test
