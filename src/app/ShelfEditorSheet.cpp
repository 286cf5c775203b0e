#include "app/ShelfEditorSheet.h"

#include "iconviews/IconRendering.h"
#include "iconviews/ShelfIconView.h"
#include "model/ShelfIcon.h"
#include "platform/ui/StyledLabel.h"
#include "platform/ui/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

namespace {

QString trimmedText(const QString& text)
{
    // QString::trimmed() removes white space and line breaks alike.
    return text.trimmed();
}

}  // namespace

ShelfFormValues ShelfFormValues::trimmed(const QString& name, const QString& iconName, const QString& description)
{
    return {trimmedText(name), iconName, trimmedText(description)};
}

ShelfFormState shelfFormState(const QString& name, bool isEditing)
{
    ShelfFormState state;
    state.title = isEditing ? QStringLiteral("Edit Shelf") : QStringLiteral("New Shelf");
    state.confirmTitle = isEditing ? QStringLiteral("Save") : QStringLiteral("Create");
    state.confirmEnabled = !trimmedText(name).isEmpty();
    return state;
}

ShelfEditorSheet::ShelfEditorSheet(std::optional<Shelf> shelf, Save save, QWidget* parent)
    : QDialog(parent), m_shelf(std::move(shelf)), m_save(std::move(save)),
      m_iconName(m_shelf ? m_shelf->iconName : QStringLiteral("folder"))
{
    setObjectName(QStringLiteral("shelfEditorSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);

    m_title = new StyledLabel(QString(), TextStyle::title2, QuirefoldPalette::TextLevel::primary, this);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);
    layout->addSpacing(6);

    layout->addWidget(new StyledLabel(QStringLiteral("Name"), TextStyle::subheadline,
                                      QuirefoldPalette::TextLevel::secondary, this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("shelfName"));
    m_name->setPlaceholderText(QStringLiteral("Shelf name"));
    m_name->setText(m_shelf ? m_shelf->name : QString());
    layout->addWidget(m_name);

    layout->addWidget(new StyledLabel(QStringLiteral("Icon"), TextStyle::subheadline,
                                      QuirefoldPalette::TextLevel::secondary, this));
    m_icons = new QListWidget(this);
    m_icons->setObjectName(QStringLiteral("shelfIcons"));
    m_icons->setViewMode(QListView::IconMode);
    m_icons->setMovement(QListView::Static);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setIconSize(QSize(22, 22));
    m_icons->setGridSize(QSize(40, 40));
    m_icons->setUniformItemSizes(true);
    const QString normalized = ShelfIcon::normalizedIconName(m_iconName);
    for (const ShelfIcon& icon : ShelfIcon::allCases()) {
        const QString name = icon.rawValue();
        auto* item = new QListWidgetItem(iconFor(ShelfIconView::image(name, icon.title())), QString(), m_icons);
        item->setData(Qt::UserRole, name);
        item->setToolTip(icon.title());
        item->setData(Qt::AccessibleTextRole, icon.title());
        if (name == normalized)
            m_icons->setCurrentItem(item);
    }
    connect(m_icons, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            m_iconName = item->data(Qt::UserRole).toString();
    });
    layout->addWidget(m_icons, 1);

    layout->addWidget(new StyledLabel(QStringLiteral("Description"), TextStyle::subheadline,
                                      QuirefoldPalette::TextLevel::secondary, this));
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("shelfDescription"));
    m_description->setTabChangesFocus(true);
    m_description->setPlainText(m_shelf ? m_shelf->description : QString());
    m_description->setFixedHeight(72);
    layout->addWidget(m_description);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("shelfEditorCancel"));
    m_cancel->setAutoDefault(false);
    m_confirm = new QPushButton(this);
    m_confirm->setObjectName(QStringLiteral("shelfEditorConfirm"));
    m_confirm->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &ShelfEditorSheet::confirm);
    connect(m_name, &QLineEdit::textChanged, this, &ShelfEditorSheet::refresh);
    refresh();
    m_name->setFocus();
}

QString ShelfEditorSheet::name() const
{
    return m_name->text();
}

QString ShelfEditorSheet::description() const
{
    return m_description->toPlainText();
}

void ShelfEditorSheet::setIconName(const QString& iconName)
{
    for (int row = 0; row < m_icons->count(); ++row) {
        if (m_icons->item(row)->data(Qt::UserRole).toString() == iconName) {
            m_icons->setCurrentRow(row);
            break;
        }
    }
    m_iconName = iconName;
}

ShelfFormState ShelfEditorSheet::state() const
{
    return shelfFormState(name(), isEditing());
}

void ShelfEditorSheet::refresh()
{
    const ShelfFormState s = state();
    setWindowTitle(s.title);
    m_title->setText(s.title);
    m_confirm->setText(s.confirmTitle);
    m_confirm->setEnabled(s.confirmEnabled);
}

void ShelfEditorSheet::confirm()
{
    if (!state().confirmEnabled)
        return;
    const ShelfFormValues values = ShelfFormValues::trimmed(name(), m_iconName, description());
    if (m_save)
        m_save(values.name, values.iconName, values.description);
    accept();
}

}  // namespace qf
