/*
 * Drives the outline list as a user would, with clicks and accessibility actions, and checks that
 * they reach the selection state and the navigation callback.
 */
#include "reader/PDFOutlineContent.h"
#include "OutlineSample.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

using namespace qf;

TEST(PDFOutlineContent, ClicksChooseAndExpand)
{
    std::vector<std::int64_t> pages;
    PDFOutlineContent list(test::sampleOutline(), 0, [&](std::int64_t p) { pages.push_back(p); });
    list.resize(260, 400);
    list.show();
    EXPECT_TRUE(list.rowRect(QStringLiteral("1.0")).isEmpty());  // collapsed

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.disclosureRect(QStringLiteral("1")).center());
    // A click on the disclosure area opens the branch without navigating.
    EXPECT_TRUE(pages.empty());
    ASSERT_FALSE(list.rowRect(QStringLiteral("1.1")).isEmpty());

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.rowRect(QStringLiteral("1.1")).center());
    EXPECT_EQ(pages, (std::vector<std::int64_t>{20}));
    EXPECT_EQ(list.state().selectedID(), u"1.1");

    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(access, nullptr);
    // Children are the visible rows in order: Preface, Chapter 1, its two sections, Chapter 2.
    // Index 3 is therefore Section 1.2 and index 4 Chapter 2, as long as Chapter 1 is open.
    ASSERT_EQ(access->childCount(), 5);
    EXPECT_EQ(access->child(3)->text(QAccessible::Name), u"Section 1.2");
    EXPECT_TRUE(access->child(3)->state().selected);
    access->child(4)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pages.back(), 40);
    // Drops the 40 just recorded, leaving one page, so that the size check below would catch a
    // navigation.
    pages.pop_back();

    // The reader arrives at page 41: Chapter 2 is highlighted, nothing navigates.
    list.setSelectedPageIndex(41);
    EXPECT_EQ(list.state().selectedID(), u"2");
    EXPECT_EQ(pages.size(), 1u);
}

TEST(PDFOutlineContent, EmptyOutlineSaysSo)
{
    PDFOutlineContent list({}, 3, {});
    list.resize(260, 200);
    list.show();
    list.setSelectedPageIndex(9);
    EXPECT_FALSE(list.state().selectedID());
    // Grabbing paints the widget, so the empty outline goes through its drawing code.
    EXPECT_FALSE(list.grab().isNull());
}
