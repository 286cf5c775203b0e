#pragma once

#include "model/ReaderAnnotation.h"
#include "reader/surface/ReaderItemEditorDraft.h"

#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;

namespace qf {

// The note field: "Add a note…", growing from 1 to 5 visible lines, on a rounded fill.
class ReaderNoteField : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr double cornerRadius = 6;

    explicit ReaderNoteField(QWidget* parent = nullptr);

    // What a list that paints a note the way the field shows it needs: where the text starts
    // inside the field, the placeholder, and the colours for a palette.
    static int textInset();
    static QString placeholder();
    static QColor fillColor(const QPalette& palette);
    static QColor placeholderColor(const QPalette& palette);
    // Fits the height to the lines the text takes at the field's width.
    void fitHeight() { updateHeight(); }

    QString note() const { return toPlainText(); }
    void setNote(const QString& note);
    // The lines shown at once: the note's lines, at least 1 and at most 5.
    int visibleLineCount() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Every edit, at once.
    std::function<void(const QString&)> onNoteChange;
    // Return without Shift; the editor uses it for its default button.
    std::function<void()> onSubmit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    int lineCount() const;
    void updateHeight();
};

// The colour picker: one entry per highlight colour, titled and with its swatch.
class HighlightColorPicker : public QComboBox {
    Q_OBJECT

public:
    explicit HighlightColorPicker(QWidget* parent = nullptr);
    // A colour that is not offered (red) shows no entry.
    void setColor(ReaderAnnotationColor color);
    std::optional<ReaderAnnotationColor> color() const;
};

// The sheet that adds or edits one bookmark or annotation: its note, and for an annotation
// its kind and colour. Opened window-modal with open(); "Add"/"Done" report the updated
// draft through onSave, "Delete" through onDelete, and Cancel or Escape report nothing.
class ReaderItemEditor : public QDialog {
    Q_OBJECT

public:
    explicit ReaderItemEditor(ReaderItemEditorDraft draft, QWidget* parent = nullptr);

    std::function<void(const ReaderItemEditorDraft&)> onSave;
    std::function<void(const ReaderItemEditorDraft&)> onDelete;

    const ReaderItemEditorDraft& draft() const { return m_draft; }
    ReaderItemEditorDraft updatedDraft() const { return updatedDraft(m_draft, m_note, m_kind, m_color); }
    // The draft with the edits applied: an annotation's colour is red unless it is a highlight.
    static ReaderItemEditorDraft updatedDraft(const ReaderItemEditorDraft& draft, const QString& note,
                                              ReaderAnnotationKind kind, ReaderAnnotationColor color);
    // "Add " or "Edit ", then "Highlight" or "Bookmark".
    static QString titleText(const ReaderItemEditorDraft& draft);
    // The preview's fill before its opacity: the colour's own for a highlight, else red.
    static QColor previewColor(ReaderAnnotationKind kind, ReaderAnnotationColor color, bool dark = false);

    ReaderAnnotationKind kind() const { return m_kind; }
    ReaderAnnotationColor color() const { return m_color; }
    QString note() const { return m_note; }
    void setKind(ReaderAnnotationKind kind);
    void setColor(ReaderAnnotationColor color);

    QLabel* titleLabel() const { return m_title; }
    QLabel* previewLabel() const { return m_preview; }
    QWidget* colorRow() const { return m_colorRow; }
    HighlightColorPicker* colorPicker() const { return m_colorPicker; }
    ReaderNoteField* noteField() const { return m_noteField; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }
    QAbstractButton* styleButton(ReaderAnnotationKind kind) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    ReaderItemEditorDraft m_draft;
    QString m_note;
    ReaderAnnotationKind m_kind = ReaderAnnotationKind::highlight;
    ReaderAnnotationColor m_color = ReaderAnnotationColor::yellow;

    QLabel* m_title = nullptr;
    QLabel* m_preview = nullptr;
    QButtonGroup* m_styles = nullptr;
    QWidget* m_colorRow = nullptr;
    HighlightColorPicker* m_colorPicker = nullptr;
    ReaderNoteField* m_noteField = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

// Shown in place of a book that is protected by a password.
class PasswordRequiredView : public QWidget {
    Q_OBJECT

public:
    explicit PasswordRequiredView(QWidget* parent = nullptr);

    QLabel* iconLabel() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* descriptionLabel() const { return m_description; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyIcon();
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
};

}  // namespace qf
