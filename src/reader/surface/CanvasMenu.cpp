/*
 * Builds the canvas's context menu as a plain list of items, from nothing but the input it is
 * given. Over an annotation the menu is one edit item, a separator and the page items; elsewhere
 * it is the selection's items, when there is a selection, and then the page items. The second path
 * adds separators freely and relies on trimSeparators to tidy the list before it is returned.
 */
#include "CanvasMenu.h"

#include "model/EnumText.h"

#include <algorithm>

namespace qf {

ReaderAnnotationColor effectiveHighlightColor(ReaderAnnotationColor markupColor)
{
    const auto colours = highlightColors();
    return std::find(colours.begin(), colours.end(), markupColor) != colours.end() ? markupColor
                                                                                    : ReaderAnnotationColor::yellow;
}

void trimSeparators(std::vector<CanvasMenuItem>& items)
{
    std::vector<CanvasMenuItem> kept;
    // Starting as true makes a leading separator count as a repeat. Separator, copy, separator,
    // separator, bookmark, separator thus becomes copy, separator, bookmark once the tail is
    // dropped too.
    bool previousWasSeparator = true;
    for (CanvasMenuItem& item : items) {
        // Read before the item is moved from, because the end of the loop still needs the answer.
        const bool separator = item.action == CanvasMenuAction::separator;
        if (!(separator && previousWasSeparator))
            kept.push_back(std::move(item));
        previousWasSeparator = separator;
    }
    // One pop is enough: the loop never keeps two separators in a row.
    if (!kept.empty() && kept.back().action == CanvasMenuAction::separator)
        kept.pop_back();
    items = std::move(kept);
}

std::vector<CanvasMenuItem> canvasMenuItems(const CanvasMenuInput& input)
{
    std::vector<CanvasMenuItem> items;
    // An empty item is a separator, because that is the default action.
    const auto separator = [&] { items.push_back({}); };
    const auto pageItems = [&] {
        const QString bookmarkTitle = input.pageBookmarked ? QStringLiteral("Edit Bookmark…") : QStringLiteral("Add Bookmark…");
        items.push_back({CanvasMenuAction::editBookmark, bookmarkTitle, AppIcon::bookmark, bookmarkTitle, {}});
        if (input.canCopyLinkToPage) {
            const QString title = QStringLiteral("Copy Link to This Page");
            items.push_back({CanvasMenuAction::copyLinkToPage, title, AppIcon::link, title, {}});
        }
    };

    if (input.annotationKind) {
        switch (*input.annotationKind) {
        case ReaderAnnotationKind::highlight:
            items.push_back({CanvasMenuAction::editAnnotation, QStringLiteral("Edit Highlight…"), AppIcon::highlighter,
                             QStringLiteral("Highlight"), {}});
            break;
        case ReaderAnnotationKind::underline:
            items.push_back({CanvasMenuAction::editAnnotation, QStringLiteral("Edit Underline…"),
                             AppIcon::textUnderline, QStringLiteral("Underline"), {}});
            break;
        case ReaderAnnotationKind::strikeOut:
            items.push_back({CanvasMenuAction::editAnnotation, QStringLiteral("Edit Strikethrough…"),
                             AppIcon::strikethrough, QStringLiteral("Strikethrough"), {}});
            break;
        }
        // This path can skip trimSeparators: an edit item stands before the separator and the
        // bookmark item, which pageItems adds unconditionally, stands after it.
        separator();
        pageItems();
        return items;
    }

    if (input.onSelection) {
        items.push_back({CanvasMenuAction::copy, QStringLiteral("Copy"), AppIcon::copy, QStringLiteral("Copy"), {}});
        separator();
        // The highlight's style ID carries its colour after the colon, while the other two are
        // bare names, so code that reads a styleID must accept both forms.
        items.push_back({CanvasMenuAction::applySelectionStyle, QStringLiteral("Highlight…"), AppIcon::highlighter,
                         QStringLiteral("Highlight"),
                         QStringLiteral("highlight:") + rawValue(effectiveHighlightColor(input.markupColor))});
        items.push_back({CanvasMenuAction::applySelectionStyle, QStringLiteral("Underline…"), AppIcon::textUnderline,
                         QStringLiteral("Underline"), QStringLiteral("underline")});
        items.push_back({CanvasMenuAction::applySelectionStyle, QStringLiteral("Strikethrough…"),
                         AppIcon::strikethrough, QStringLiteral("Strikethrough"), QStringLiteral("strikeOut")});
        separator();
    }
    pageItems();
    trimSeparators(items);
    return items;
}

}  // namespace qf
