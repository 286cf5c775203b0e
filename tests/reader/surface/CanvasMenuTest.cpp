/*
 * Checks the canvas context menu as plain data, with no widget or document. The input describes
 * what lies under the pointer and the state of the page, and the resulting items are flattened to
 * strings so that order and grouping are compared together. Style ids, icons and separator
 * trimming are checked on the items themselves.
 */
#include "reader/surface/CanvasMenu.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

QStringList titles(const std::vector<CanvasMenuItem>& items)
{
    QStringList result;
    // A separator becomes "-" whatever its title, so a misplaced or doubled one shows up in the
    // comparison.
    for (const CanvasMenuItem& item : items)
        result.push_back(item.action == CanvasMenuAction::separator ? QStringLiteral("-") : item.title);
    return result;
}

TEST(CanvasMenu, ItemsByWhereThePointerIs)
{
    struct Case {
        const char* name;
        CanvasMenuInput input;
        QStringList expected;
    };
    // Inputs are positional: annotation kind under the pointer, on the selection, page bookmarked,
    // link available, markup colour. The third row sets both of the first two: the annotation wins
    // and Copy is not offered.
    const Case cases[] = {
        {"on the selection", {std::nullopt, true, false, true, ReaderAnnotationColor::yellow},
         {"Copy", "-", "Highlight…", "Underline…", "Strikethrough…", "-", "Add Bookmark…", "Copy Link to This Page"}},
        {"away from the selection", {std::nullopt, false, false, true, ReaderAnnotationColor::yellow},
         {"Add Bookmark…", "Copy Link to This Page"}},
        {"on a highlight inside the selection", {ReaderAnnotationKind::highlight, true, false, true, ReaderAnnotationColor::yellow},
         {"Edit Highlight…", "-", "Add Bookmark…", "Copy Link to This Page"}},
        {"on an underline, bookmarked page, no links",
         {ReaderAnnotationKind::underline, false, true, false, ReaderAnnotationColor::yellow},
         {"Edit Underline…", "-", "Edit Bookmark…"}},
        {"on a strikethrough", {ReaderAnnotationKind::strikeOut, false, false, false, ReaderAnnotationColor::yellow},
         {"Edit Strikethrough…", "-", "Add Bookmark…"}},
        {"selection without link callback", {std::nullopt, true, true, false, ReaderAnnotationColor::yellow},
         {"Copy", "-", "Highlight…", "Underline…", "Strikethrough…", "-", "Edit Bookmark…"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(canvasMenuItems(c.input)), c.expected) << c.name;
}

TEST(CanvasMenu, StyleIdsAndIcons)
{
    // Without an annotation, index 0 is Copy, 1 a separator and 2 to 4 the markup styles; the
    // checks below depend on that order.
    const auto items = canvasMenuItems({std::nullopt, true, false, false, ReaderAnnotationColor::red});
    EXPECT_EQ(items[2].styleID, "highlight:yellow");  // red is no highlight colour
    EXPECT_EQ(items[3].styleID, "underline");
    EXPECT_EQ(items[4].styleID, "strikeOut");
    EXPECT_EQ(items[0].icon, AppIcon(AppIcon::copy));
    EXPECT_EQ(items[2].icon, AppIcon(AppIcon::highlighter));
    EXPECT_EQ(items[2].accessibilityDescription, "Highlight");
    // Purple is kept, so the yellow above is a fallback and not a fixed value.
    EXPECT_EQ(canvasMenuItems({std::nullopt, true, false, false, ReaderAnnotationColor::purple})[2].styleID,
              "highlight:purple");
}

TEST(CanvasMenu, TrimSeparators)
{
    // Default-constructed items act as separators. Of these seven, the leading two and the last
    // go, and the pair in the middle becomes one, leaving three.
    std::vector<CanvasMenuItem> items{{}, {}, {CanvasMenuAction::copy, "Copy", std::nullopt, {}, {}}, {}, {},
                                      {CanvasMenuAction::editBookmark, "B", std::nullopt, {}, {}}, {}};
    trimSeparators(items);
    EXPECT_EQ(titles(items), (QStringList{"Copy", "-", "B"}));
}

}  // namespace
}  // namespace qf
