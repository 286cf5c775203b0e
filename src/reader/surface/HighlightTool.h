#pragma once

#include "model/ReaderAnnotation.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QToolButton;

namespace qf {

// The text wrapped at word boundaries into lines of at most `width` pixels, at most maxLines
// of them; when more would follow, the last line ends in an ellipsis.
QStringList limitedLines(const QString& text, const QFont& font, int width, int maxLines);

// Two segments: the highlighter switches markup mode, the chevron opens the style menu.
class HighlightToolControl : public QWidget {
    Q_OBJECT

public:
    explicit HighlightToolControl(QWidget* parent = nullptr);
    ~HighlightToolControl() override;

    // The bound values, as the owner holds them now.
    void setState(ReaderAnnotationKind kind, ReaderAnnotationColor color, bool highlightModeEnabled);
    ReaderAnnotationKind selectedKind() const { return m_kind; }
    ReaderAnnotationColor selectedColor() const { return m_color; }
    bool isHighlightModeEnabled() const { return m_modeEnabled; }

    // Writes of the bindings and the apply action.
    std::function<void(ReaderAnnotationKind, ReaderAnnotationColor)> onStyleChange;
    std::function<void(bool)> onHighlightModeChange;
    std::function<void(ReaderAnnotationKind, ReaderAnnotationColor)> onApplySelection;

    // A click at x in the control's coordinates: 1 from 29 points before the right edge on, else 0.
    int segmentAt(int x) const;
    // "Highlight Style", built for the current kind and colour; owned by the caller.
    std::unique_ptr<QMenu> styleMenu();
    // Picking a style id from that menu; an unknown id does nothing.
    void selectStyle(const QString& id);

    QToolButton* modeButton() const { return m_mode; }
    QToolButton* styleButton() const { return m_style; }

private:
    void openStyleMenu();

    QToolButton* m_mode = nullptr;
    QToolButton* m_style = nullptr;
    ReaderAnnotationKind m_kind = ReaderAnnotationKind::highlight;
    ReaderAnnotationColor m_color = ReaderAnnotationColor::yellow;
    bool m_modeEnabled = false;
};

// An annotation's note in the canvas's hover preview: at most 8 lines, tail-truncated,
// between 80 and 280 points wide, padded by 10.
class HighlightNotePreview : public QWidget {
    Q_OBJECT

public:
    explicit HighlightNotePreview(const QString& note, QWidget* parent = nullptr);

    QString note() const { return m_note; }
    // The lines shown, the last ending in "…" when the note is longer.
    QStringList visibleLines() const { return m_lines; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutText();

    QString m_note;
    QStringList m_lines;
    int m_textWidth = 0;
};

}  // namespace qf
