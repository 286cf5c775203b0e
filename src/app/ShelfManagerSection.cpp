/*
 * Builds the shelf list pane and runs the dialogs it opens. Data flows one way:
 * shelfManagerState() turns the model's shelves into plain row values, refresh() rebuilds the row
 * widgets from them, and the model's signals queue the next refresh. A click goes through a setter
 * that records what is being presented and opens a dialog; the outcome goes to the model, and the
 * dialog's finished signal clears the record. Rows are not edited in place, so a change shows only
 * once the model has signalled it.
 */
#include "app/ShelfManagerSection.h"

#include "app/OnboardingCardStyle.h"
#include "app/ShelfEditorSheet.h"
#include "iconviews/AppIconView.h"
#include "iconviews/ShelfIconView.h"
#include "model/AppIcon.h"
#include "model/KitResources.h"
#include "platform/ui/Alert.h"
#include "platform/ui/StyledLabel.h"
#include "platform/ui/TextStyle.h"
#include "workspace/WorkspaceViewModel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

QString shelfEditsNeedLibraryReason()
{
    return QStringLiteral("Open or create a library to add shelves.");
}

ShelfManagerState shelfManagerState(const std::vector<Shelf>& shelves, bool libraryOpen)
{
    // Rows keep the order and count of `shelves`; refresh() relies on that to pair row i with
    // shelf i. The empty text and the greyed reason are independent: with no shelves and no
    // library, both are set.
    ShelfManagerState state;
    for (const Shelf& shelf : shelves) {
        ShelfManagerRowState row;
        row.id = shelf.id;
        row.iconName = shelf.iconName;
        row.name = shelf.name;
        if (!shelf.description.isEmpty())
            row.description = shelf.description;
        // A shelf "Poetry" described as "Verse" gives "Poetry", a line break and "Verse"; without
        // a description the tip is just "Poetry".
        row.toolTip = shelf.description.isEmpty() ? shelf.name : shelf.name + QLatin1Char('\n') + shelf.description;
        state.rows.push_back(std::move(row));
    }
    if (shelves.empty())
        state.emptyText = QStringLiteral("No user shelves. Shelves organise books without moving files.");
    state.newShelfEnabled = libraryOpen;
    if (!libraryOpen)
        state.newShelfReason = shelfEditsNeedLibraryReason();
    return state;
}

void saveEditedShelf(WorkspaceViewModel& model, const Shelf& shelf, const QString& name, const QString& iconName,
                     const QString& description)
{
    // Tested at save time, because an edit sheet stays open when the store changes and the library
    // may be gone by then.
    if (!model.store())
        return;
    model.updateShelf(shelf, name, iconName, description);
}

namespace {

// One line of plain text in a text style, cut with an ellipsis at the end when it does not fit.
class ElidedLabel : public StyledLabel {
public:
    ElidedLabel(const QString& text, TextStyle style, QuirefoldPalette::TextLevel level, QWidget* parent)
        : StyledLabel(text, style, level, parent)
        , m_text(text)
    {
        // With Ignored, the layout sizes the label without regard to its text. Otherwise a long
        // name would claim its full width and never be cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // Width 0 lets the label shrink below the text it shows now; the height is kept so that the
    // line is not squashed.
    QSize minimumSizeHint() const override { return QSize(0, StyledLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        StyledLabel::resizeEvent(event);
        // Cuts from m_text, the full string, and not from text(), which may already be shortened:
        // that way widening the label brings the missing letters back.
        const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, width());
        if (shown != text())
            setText(shown);
    }

private:
    QString m_text;
};

QGroupBox* formSection(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setFlat(false);
    return box;
}

}  // namespace

ShelfManagerRow::ShelfManagerRow(const ShelfManagerRowState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("shelfManagerRow"));
    setToolTip(state.toolTip);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    auto* icon = new TintedIconView(ShelfIconView::image(state.iconName, std::nullopt), 24, this);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ElidedLabel(state.name, TextStyle::body, QuirefoldPalette::TextLevel::primary, this);
    name->setObjectName(QStringLiteral("shelfRowName"));
    texts->addWidget(name);
    if (state.description) {
        auto* description = new ElidedLabel(*state.description, TextStyle::caption1,
                                            QuirefoldPalette::TextLevel::secondary, this);
        description->setObjectName(QStringLiteral("shelfRowDescription"));
        texts->addWidget(description);
    }
    // Stretch 1 gives the texts the width left over by the icon and the buttons, and the labels
    // elide to it.
    row->addLayout(texts, 1);

    m_edit = new QPushButton(QStringLiteral("Edit\u2026"), this);
    m_edit->setObjectName(QStringLiteral("editShelfButton"));
    // Push buttons inside a QDialog are auto-default, so without this Return could press a row's
    // button.
    m_edit->setAutoDefault(false);
    m_delete = new QPushButton(QStringLiteral("Delete"), this);
    m_delete->setObjectName(QStringLiteral("deleteShelfButton"));
    m_delete->setAutoDefault(false);
    row->addWidget(m_edit, 0, Qt::AlignVCenter);
    row->addWidget(m_delete, 0, Qt::AlignVCenter);
    // The row's signals carry no shelf; refresh() connects them to handlers that hold the right
    // one.
    connect(m_edit, &QPushButton::clicked, this, &ShelfManagerRow::editRequested);
    connect(m_delete, &QPushButton::clicked, this, &ShelfManagerRow::deleteRequested);
}

QString ShelfManagerSection::footerText()
{
    return QStringLiteral("Deleting a shelf leaves books, reading state, and PDF files untouched.");
}

QString ShelfManagerSection::deleteTitle()
{
    return QStringLiteral("Delete shelf?");
}

QString ShelfManagerSection::deleteMessage()
{
    return QStringLiteral("Books, their reading progress, and their files will remain intact.");
}

ShelfManagerSection::ShelfManagerSection(WorkspaceViewModel& model, QWidget* parent)
    : QScrollArea(parent)
    , m_model(&model)
{
    setObjectName(QStringLiteral("shelfManagerSection"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(20, 0, 20, 20);
    form->setSpacing(8);

    auto* library = formSection(QStringLiteral("Library"), page);
    auto* libraryRow = new QHBoxLayout(library);
    auto* allBooksIcon = new AppIconView(AppIcon::library, std::nullopt, library);
    allBooksIcon->setFixedSize(16, 16);
    libraryRow->addWidget(allBooksIcon, 0, Qt::AlignVCenter);
    libraryRow->addWidget(new QLabel(QStringLiteral("All Books"), library), 0, Qt::AlignVCenter);
    libraryRow->addStretch(1);
    libraryRow->addWidget(new StyledLabel(QStringLiteral("System collection"), TextStyle::body,
                                          QuirefoldPalette::TextLevel::secondary, library),
                          0, Qt::AlignVCenter);
    form->addWidget(library);

    auto* shelves = formSection(QStringLiteral("Shelves"), page);
    auto* shelvesStack = new QVBoxLayout(shelves);
    // The rows get a parent of their own, so that rows() can find them as its direct children and
    // the list can be hidden as a whole.
    m_rowsBox = new QWidget(shelves);
    m_rows = new QVBoxLayout(m_rowsBox);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    shelvesStack->addWidget(m_rowsBox);
    m_empty = new StyledLabel(QString(), TextStyle::body, QuirefoldPalette::TextLevel::secondary, shelves);
    m_empty->setObjectName(QStringLiteral("noShelvesText"));
    m_empty->setWordWrap(true);
    shelvesStack->addWidget(m_empty);
    auto* newRow = new QHBoxLayout;
    m_newShelf = new QPushButton(QStringLiteral("New Shelf\u2026"), shelves);
    m_newShelf->setObjectName(QStringLiteral("newShelfButton"));
    m_newShelf->setAutoDefault(false);
    newRow->addWidget(m_newShelf, 0, Qt::AlignLeft);
    m_reason = new StyledLabel(QString(), TextStyle::footnote, QuirefoldPalette::TextLevel::secondary, shelves);
    m_reason->setObjectName(QStringLiteral("newShelfReason"));
    m_reason->setWordWrap(true);
    newRow->addWidget(m_reason, 1);
    shelvesStack->addLayout(newRow);
    form->addWidget(shelves);
    auto* footer = new StyledLabel(footerText(), TextStyle::footnote, QuirefoldPalette::TextLevel::secondary, page);
    footer->setWordWrap(true);
    form->addWidget(footer);
    form->addStretch(1);
    // The page was created without a parent; the scroll area takes ownership here, once the layout
    // is in place.
    setWidget(page);

    connect(m_newShelf, &QPushButton::clicked, this, [this] { setShowsNewShelf(true); });
    connect(m_model, &WorkspaceViewModel::shelvesChanged, this, &ShelfManagerSection::scheduleRefresh);
    connect(m_model, &WorkspaceViewModel::storeChanged, this, &ShelfManagerSection::scheduleRefresh);
    // The first fill is direct, so the pane is complete when the constructor returns; later ones
    // are queued.
    refresh();
}

ShelfManagerState ShelfManagerSection::state() const
{
    return shelfManagerState(m_model->shelves(), m_model->store() != nullptr);
}

QList<ShelfManagerRow*> ShelfManagerSection::rows() const
{
    return m_rowsBox->findChildren<ShelfManagerRow*>(Qt::FindDirectChildrenOnly);
}

void ShelfManagerSection::scheduleRefresh()
{
    // Folds a burst of signals into one rebuild: if shelvesChanged and storeChanged come one after
    // the other, the first queues refresh() and the second returns here.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // Queued because refresh() deletes the row widgets: run directly, it could delete a row whose
    // own signal is still being handled.
    QMetaObject::invokeMethod(this, &ShelfManagerSection::refresh, Qt::QueuedConnection);
}

void ShelfManagerSection::refresh()
{
    // Cleared first, so that a change signalled during the rebuild queues another one.
    m_refreshPending = false;
    const ShelfManagerState s = state();
    // Deleted at once and not with deleteLater(), or rows() would list old and new rows together
    // for a while. A deleted widget leaves the m_rows layout by itself.
    qDeleteAll(rows());
    const auto& shelves = m_model->shelves();
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        auto* row = new ShelfManagerRow(s.rows[i], m_rowsBox);
        // Copied into both handlers, so a click passes on the shelf as it was at this refresh,
        // whatever has happened to the model's list since.
        const Shelf shelf = shelves[i];
        connect(row, &ShelfManagerRow::editRequested, this, [this, shelf] { setShelfToEdit(shelf); });
        connect(row, &ShelfManagerRow::deleteRequested, this, [this, shelf] { setShelfToDelete(shelf); });
        m_rows->addWidget(row);
    }
    m_rowsBox->setVisible(!s.rows.empty());
    m_empty->setText(s.emptyText.value_or(QString()));
    m_empty->setVisible(s.emptyText.has_value());
    m_newShelf->setEnabled(s.newShelfEnabled);
    m_newShelf->setToolTip(s.newShelfReason.value_or(QString()));
    m_reason->setText(s.newShelfReason.value_or(QString()));
    m_reason->setVisible(s.newShelfReason.has_value());
}

void ShelfManagerSection::setShowsNewShelf(bool shows)
{
    if (m_showsNewShelf == shows)
        return;
    m_showsNewShelf = shows;
    if (!shows) {
        // The finished handler connected below does the clean-up of m_newSheet, as it does when
        // the user cancels.
        if (m_newSheet)
            m_newSheet->reject();
        return;
    }
    auto* sheet = new ShelfEditorSheet(
        std::nullopt,
        [this](const QString& name, const QString& iconName, const QString& description) {
        m_model->createShelf(name, iconName, description);
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_newSheet = sheet;
    // Runs however the sheet ends. Without resetting the flag, the guard at the top would ignore
    // the next click on the button. The comparison keeps a sheet that is no longer current from
    // clearing its successor's state.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_newSheet == sheet) {
            m_newSheet = nullptr;
            m_showsNewShelf = false;
        }
    });
    sheet->open();
}

void ShelfManagerSection::setShelfToEdit(const std::optional<Shelf>& shelf)
{
    // The id decides, not the contents: asking again for the shelf being edited keeps the open
    // sheet and what was typed in it.
    if (m_shelfToEdit && shelf && m_shelfToEdit->id == shelf->id)
        return;
    if (m_editSheet) {
        ShelfEditorSheet* old = m_editSheet;
        // Cleared before reject(), so that the old sheet's finished handler sees it is no longer
        // current and leaves the state alone. Going from shelf A to B: A's sheet closes without
        // effect, m_shelfToEdit becomes B, and B's sheet opens.
        m_editSheet = nullptr;
        old->reject();
    }
    m_shelfToEdit = shelf;
    if (!shelf)
        return;
    // The callback holds its own copy, since `shelf` is a reference that may be gone by the time
    // the user saves.
    auto* sheet = new ShelfEditorSheet(
        shelf,
        [this, edited = *shelf](const QString& name, const QString& iconName, const QString& description) {
        saveEditedShelf(*m_model, edited, name, iconName, description);
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_editSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_editSheet == sheet) {
            m_editSheet = nullptr;
            m_shelfToEdit.reset();
        }
    });
    sheet->open();
}

// Asks before deleting; the model is called only from the finished handler. Unlike in the other
// two setters, an empty value does not close an open dialog.
void ShelfManagerSection::setShelfToDelete(const std::optional<Shelf>& shelf)
{
    // A request while the dialog is up changes nothing.
    if (m_deleteDialog || !shelf)
        return;
    m_shelfToDelete = shelf;
    QMessageBox* dialog = makeAlert({deleteTitle(), deleteMessage(), QStringLiteral("Quirefold")}, this);
    dialog->setObjectName(QStringLiteral("deleteShelfConfirmation"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* remove = addAlertButton(dialog, QStringLiteral("Delete Shelf"), QMessageBox::DestructiveRole);
    QPushButton* cancel = addCancelButton(dialog);
    // Return pressed straight away then cancels instead of deleting.
    dialog->setDefaultButton(cancel);
    m_deleteDialog = dialog;
    m_deleteButton = remove;
    connect(dialog, &QMessageBox::finished, this, [this, dialog, remove] {
        // Compares the button itself, because the result code of a custom button is not a standard
        // value. Closing the dialog in another way counts as a refusal.
        const bool confirmed = dialog->clickedButton() == remove;
        // The pending state is emptied before the model is called, so a new request raised during
        // deleteShelf() is not turned away by the guard above.
        const std::optional<Shelf> pending = std::exchange(m_shelfToDelete, std::nullopt);
        m_deleteDialog = nullptr;
        m_deleteButton = nullptr;
        if (confirmed && pending)
            m_model->deleteShelf(*pending);
    });
    dialog->open();
}

}  // namespace qf
