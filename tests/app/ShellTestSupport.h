#pragma once

#include "app/ShellDesktopServices.h"
#include "home/HomeTestSupport.h"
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

// A dark palette like the one the desktop gives in its dark style.
inline QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 42));
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(QPalette::Base, QColor(30, 30, 32));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    p.setColor(QPalette::Text, QColor(235, 235, 235));
    p.setColor(QPalette::Button, QColor(58, 58, 60));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(58, 58, 60));
    p.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    return p;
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
