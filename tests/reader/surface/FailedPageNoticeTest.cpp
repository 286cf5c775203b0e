#include "reader/surface/FailedPageNotice.h"

#include "model/KitResources.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace qf {
namespace {

TEST(FailedPageNotice, SaysWhyThePageIsNotShown)
{
    const FailedPageNotice changed = FailedPageNotice::forFailure(true);
    EXPECT_EQ(changed.heading, QStringLiteral("Unable to show this page"));
    EXPECT_EQ(changed.detail,
              QStringLiteral("The file changed on disk after the book was opened. Open the book again to read it."));
    const FailedPageNotice failed = FailedPageNotice::forFailure(false);
    EXPECT_EQ(failed.heading, changed.heading);
    EXPECT_EQ(failed.detail, QStringLiteral("The page could not be drawn from the file."));
}

// On every paper the page themes give, and papers between light and dark.
TEST(FailedPageNotice, InkReadsOnEveryPaper)
{
    for (const QColor paper : {QColor(Qt::white), QColor(Qt::black), QColor(244, 236, 216), QColor(38, 38, 40),
                               QColor(118, 118, 118), QColor(150, 150, 150), QColor(106, 156, 255)}) {
        const QColor ink = failedPageInk(paper);
        EXPECT_GE(QuirefoldPalette::contrastRatio(ink, paper), 4.5) << paper.name().toStdString() << " " << ink.name().toStdString();
    }
}

// The heading and the detail on a page of reading size; on a page too small for the detail, the
// heading alone; on one too small for the heading, nothing.
TEST(FailedPageNotice, WhatFitsThePageIsDrawn)
{
    const auto inkedRows = [](QSize size) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintFailedPageNotice(painter, QRectF(QPointF(0, 0), QSizeF(size)), Qt::white, FailedPageNotice::forFailure(true));
        painter.end();
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            bool inked = false;
            for (int x = 0; x < image.width() && !inked; ++x)
                inked = qGray(image.pixel(x, y)) < 200;
            rows += inked;
        }
        return rows;
    };
    const int full = inkedRows(QSize(600, 800));
    const int headingOnly = inkedRows(QSize(600, 30));
    EXPECT_GT(headingOnly, 0);
    EXPECT_GT(full, headingOnly);
    EXPECT_EQ(inkedRows(QSize(30, 20)), 0);
}

}  // namespace
}  // namespace qf
