/*
 * Wraps a ShelfEditorContent form in a fixed-size modal dialog and turns the form's two signals
 * into dialog results. The constructor hands the shelf's values to the form once; afterwards the
 * accessors read the form, so they return what is typed now, while shelf() keeps the value passed
 * in.
 */
#include "app/ShelfEditorSheet.h"

#include "home/HomeSheets.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

ShelfEditorSheet::ShelfEditorSheet(std::optional<Shelf> shelf, Save save, QWidget* parent)
    : QDialog(parent)
    , m_shelf(std::move(shelf))
    , m_save(std::move(save))
{
    setObjectName(QStringLiteral("shelfEditorSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetSize);
    setWindowTitle(isEditing() ? QStringLiteral("Edit Shelf") : QStringLiteral("New Shelf"));

    // Read m_shelf here, not the `shelf` parameter, which the initialiser list has moved from.
    m_form = new ShelfEditorContent(isEditing(), m_shelf ? m_shelf->name : QString(),
                                    m_shelf ? m_shelf->iconName : QStringLiteral("folder"),
                                    m_shelf ? m_shelf->description : QString(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    connect(m_form, &ShelfEditorContent::cancelled, this, &QDialog::reject);
    connect(m_form, &ShelfEditorContent::saved, this,
            [this](const QString& name, const QString& iconName, const QString& description) {
        // Calling an empty std::function throws, hence the test. The callback runs before
        // accept(), so the values are handed over before finished is emitted and the owner drops
        // the sheet.
        if (m_save)
            m_save(name, iconName, description);
        accept();
    });
    m_form->titleField()->setFocus();
}

QString ShelfEditorSheet::name() const
{
    return m_form->name();
}

QString ShelfEditorSheet::iconName() const
{
    return m_form->iconName();
}

QString ShelfEditorSheet::description() const
{
    return m_form->description();
}

QLineEdit* ShelfEditorSheet::nameField() const
{
    return m_form->titleField();
}

QPlainTextEdit* ShelfEditorSheet::descriptionField() const
{
    return m_form->descriptionField();
}

QPushButton* ShelfEditorSheet::confirmButton() const
{
    return m_form->saveButton();
}

QPushButton* ShelfEditorSheet::cancelButton() const
{
    return m_form->cancelButton();
}

}  // namespace qf
