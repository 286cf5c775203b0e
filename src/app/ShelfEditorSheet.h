#pragma once

#include "model/Shelf.h"

#include <QDialog>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qf {

class ShelfEditorContent;

// The sheet that creates a shelf (no shelf given) or edits one: the home screen's shelf form,
// 440 × 560. Window-modal: show it with open(). Its fields start from the shelf ("", "folder",
// "" for a new one) and never follow later changes of that shelf. Create/Save (Return) calls
// `save` once with the trimmed name, the icon name as chosen and the trimmed description, then
// accept()s; Cancel and Escape reject() and write nothing. The sheet itself never writes: the
// caller's `save` decides.
class ShelfEditorSheet : public QDialog {
    Q_OBJECT

public:
    using Save = std::function<void(const QString& name, const QString& iconName, const QString& description)>;

    static constexpr QSize sheetSize{440, 560};

    ShelfEditorSheet(std::optional<Shelf> shelf, Save save, QWidget* parent = nullptr);

    const std::optional<Shelf>& shelf() const { return m_shelf; }
    bool isEditing() const { return m_shelf.has_value(); }

    ShelfEditorContent* form() const { return m_form; }
    QString name() const;
    QString iconName() const;
    QString description() const;
    QLineEdit* nameField() const;
    QPlainTextEdit* descriptionField() const;
    QPushButton* confirmButton() const;
    QPushButton* cancelButton() const;

private:
    std::optional<Shelf> m_shelf;
    Save m_save;
    ShelfEditorContent* m_form;
};

}  // namespace qf
