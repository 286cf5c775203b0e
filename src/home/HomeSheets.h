#pragma once

#include "CoverImageCache.h"
#include "SheetStates.h"
#include "model/Book.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qf {

class WorkspaceViewModel;

// A book's cover at a fixed size: its picture filling the frame, or the coloured title tile.
class BookCoverView : public QWidget {
    Q_OBJECT
public:
    // `cover` none: no library is open.
    BookCoverView(Book book, std::optional<CoverKey> cover, QSize size, CoverImageCache& covers, QWidget* parent = nullptr);
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Book m_book;
    std::optional<CoverKey> m_cover;
    QSize m_size;
    CoverImageCache& m_covers;
};

// The sheet that settles a content duplicate: one card per copy, which PDF to keep and whose
// title and author the kept book takes; "Merge copies" or "Not now".
class DuplicateResolutionSheet : public QDialog {
    Q_OBJECT
public:
    DuplicateResolutionSheet(WorkspaceViewModel& model, const DuplicateCandidate& candidate,
                             CoverImageCache* covers = nullptr, QWidget* parent = nullptr);

    const DuplicateResolutionState& state() const { return m_state; }
    QPushButton* mergeButton() const { return m_merge; }
    QPushButton* notNowButton() const { return m_notNow; }
    // The toggles of one copy's card: keep, title, author.
    struct CardToggles {
        Uuid bookID;
        QCheckBox* keep;
        QCheckBox* title;
        QCheckBox* author;
    };
    const std::vector<CardToggles>& cards() const { return m_cards; }
    // Both copies were found in the whole library, so a merge can act.
    bool canMerge() const { return m_canMerge; }

private:
    void rebuildCards();
    void syncToggles();
    void merge();
    void lookUpLibrary();

    WorkspaceViewModel& m_model;
    CoverImageCache& m_covers;
    DuplicateResolutionState m_state;
    QWidget* m_cardRow;
    std::vector<CardToggles> m_cards;
    QPushButton* m_notNow;
    QPushButton* m_merge;
    bool m_canMerge = false;
};

// Edits one display title: the field, "Use Extracted Title" and "Save" (the default button,
// disabled while the trimmed text is empty).
class DisplayTitleEditor : public QWidget {
    Q_OBJECT
public:
    explicit DisplayTitleEditor(QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* useExtractedButton() const { return m_useExtracted; }

signals:
    void useExtractedTitle();
    void save(const QString& trimmedTitle);

private:
    QLineEdit* m_field;
    QPushButton* m_useExtracted;
    QPushButton* m_save;
};

// The sheet around the editor for one book; hands back the new override, or none to return to
// the extracted title.
class DisplayTitleSheet : public QDialog {
    Q_OBJECT
public:
    DisplayTitleSheet(const Book& book, std::function<void(std::optional<QString>)> save, QWidget* parent = nullptr);
    DisplayTitleEditor* editor() const { return m_editor; }

private:
    DisplayTitleEditor* m_editor;
};

// The form for a new or an edited shelf.
class ShelfEditorContent : public QWidget {
    Q_OBJECT
public:
    ShelfEditorContent(bool isEditing, QString name, QString iconName, QString description, QWidget* parent = nullptr);

    QString name() const;
    QString iconName() const { return m_iconName; }
    QString description() const;
    bool showsFullLibrary() const { return m_showsFullLibrary; }
    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* toggleButton() const { return m_toggle; }
    // The icon cells shown, in list order.
    const std::vector<QAbstractButton*>& cells() const { return m_cells; }

signals:
    void iconNameChanged(const QString& iconName);
    void cancelled();
    void saved(const QString& name, const QString& iconName, const QString& description);

private:
    void rebuildGrid();

    QString m_iconName;
    bool m_showsFullLibrary = false;
    QLineEdit* m_title;
    QPlainTextEdit* m_description;
    QGridLayout* m_grid;
    QWidget* m_gridHost;
    std::vector<QAbstractButton*> m_cells;
    QPushButton* m_toggle;
    QPushButton* m_cancel;
    QPushButton* m_save;
};

}  // namespace qf
