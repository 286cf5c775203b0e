#pragma once

#include "model/Shelf.h"

#include <QDialog>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace qf {

// The three values the shelf form hands over: name and description trimmed of white space and
// line breaks, the icon name as chosen.
struct ShelfFormValues {
    QString name;
    QString iconName;
    QString description;

    bool operator==(const ShelfFormValues&) const = default;
    static ShelfFormValues trimmed(const QString& name, const QString& iconName, const QString& description);
};

// What the form shows for its current input.
struct ShelfFormState {
    QString title;         // "New Shelf" / "Edit Shelf"
    QString confirmTitle;  // "Create" / "Save"
    bool confirmEnabled = false;  // the name is not blank

    bool operator==(const ShelfFormState&) const = default;
};
ShelfFormState shelfFormState(const QString& name, bool isEditing);

// The sheet that creates a shelf (no shelf given) or edits one. Window-modal: show it with
// open(). Its fields start from the shelf ("", "folder", "" for a new one) and never follow
// later changes of that shelf. Create/Save (Return) calls `save` once with the trimmed name, the
// icon name as chosen and the trimmed description, then accept()s; Cancel and Escape reject()
// and write nothing. The sheet itself never writes: the caller's `save` decides.
class ShelfEditorSheet : public QDialog {
    Q_OBJECT

public:
    using Save = std::function<void(const QString& name, const QString& iconName, const QString& description)>;

    static constexpr QSize sheetSize{440, 560};

    ShelfEditorSheet(std::optional<Shelf> shelf, Save save, QWidget* parent = nullptr);

    const std::optional<Shelf>& shelf() const { return m_shelf; }
    bool isEditing() const { return m_shelf.has_value(); }

    QString name() const;
    QString iconName() const { return m_iconName; }
    QString description() const;
    void setIconName(const QString& iconName);
    ShelfFormState state() const;

    QLabel* titleLabel() const { return m_title; }
    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QListWidget* iconList() const { return m_icons; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void refresh();
    void confirm();

    std::optional<Shelf> m_shelf;
    Save m_save;
    QString m_iconName;

    QLabel* m_title = nullptr;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QListWidget* m_icons = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace qf
