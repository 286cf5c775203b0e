#pragma once

#include "model/AppIcon.h"
#include "model/ReaderAnnotation.h"

#include <QString>

#include <optional>
#include <vector>

namespace qf {

// The canvas's context menu as data; the canvas turns it into a QMenu.
enum class CanvasMenuAction {
    separator,
    copy,                 // the text selection to the clipboard
    editAnnotation,       // the annotation under the pointer
    applySelectionStyle,  // a new annotation from the selection, in `styleID`'s style
    editBookmark,
    copyLinkToPage,
};

struct CanvasMenuItem {
    CanvasMenuAction action = CanvasMenuAction::separator;
    QString title;
    std::optional<AppIcon> icon;
    QString accessibilityDescription;
    QString styleID;  // only for applySelectionStyle

    bool operator==(const CanvasMenuItem&) const = default;
};

struct CanvasMenuInput {
    // The kind of the application's annotation under the pointer; it wins over the selection.
    std::optional<ReaderAnnotationKind> annotationKind;
    bool onSelection = false;
    bool pageBookmarked = false;
    bool canCopyLinkToPage = false;
    ReaderAnnotationColor markupColor = ReaderAnnotationColor::yellow;
};

std::vector<CanvasMenuItem> canvasMenuItems(const CanvasMenuInput& input);

// Drops leading separators, separators that follow another and a trailing one.
void trimSeparators(std::vector<CanvasMenuItem>& items);

// The colour "Highlight…" offers: the markup colour when it is a highlight colour, else yellow.
ReaderAnnotationColor effectiveHighlightColor(ReaderAnnotationColor markupColor);

}  // namespace qf
