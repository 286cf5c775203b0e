/*
 * Keeps the main window in step with the workspace model by comparing what the model asks for with
 * what is on screen. Changes to the model's dialog properties are gathered into one deferred pass,
 * which closes dialogs no longer requested, updates the queue and opens what is due. Closing a
 * dialog clears its property and schedules another pass, so the queue moves on by itself. One slot
 * holds the open sheet or confirmation and a second holds the error alert. Screen changes and the
 * rescan overlay bypass this pass and are handled directly from their own signals.
 */
#include "ContentView.h"

#include "ManualRescanFeedbackOverlay.h"
#include "model/AppNotification.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Animations.h"
#include "store/LibraryStore.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace qf {

namespace {

using Kind = WorkspaceViewModel::BookMaintenanceKind;

// The order here decides only between requests first seen in the same pass; otherwise the earlier
// arrival goes first. The error presentation is left out because it has its own slot and never
// waits. A new queued presentation needs an entry here as well as cases in isRequested,
// clearSubject and makeDialog.
constexpr ContentView::Presentation queuedPresentations[] = {
    ContentView::Presentation::newShelf,    ContentView::Presentation::editShelf,
    ContentView::Presentation::renameBook,  ContentView::Presentation::duplicate,
    ContentView::Presentation::deleteShelf, ContentView::Presentation::libraryCollision,
    ContentView::Presentation::removeBook,  ContentView::Presentation::maintenance,
};

// The title bar of the main window's alerts: the application, as the heading says the rest.
const QString alertWindowTitle = QStringLiteral("Quirefold");

// A confirmation with a destructive (or accepting) button and an explicit Cancel that Escape
// and the window's close both press. Return presses `defaultToAction` only when asked.
QMessageBox* confirmation(QWidget* parent, const QString& title, const QString& message, const QString& actionTitle,
                          QMessageBox::ButtonRole actionRole, const QString& cancelTitle, bool defaultToAction,
                          std::function<void()> action)
{
    QMessageBox* box = makeAlert({title, message, alertWindowTitle}, parent);
    // The action runs before the box closes: its closing clears the subject the action reads.
    QPushButton* act = addAlertButton(box, actionTitle, actionRole, std::move(action));
    // Cancel carries no action: closing the box leads to dismissed(), which clears the request.
    QPushButton* cancel = addCancelButton(box, cancelTitle);
    box->setDefaultButton(defaultToAction ? act : cancel);
    return box;
}

}  // namespace

MaintenanceDialogTexts maintenanceDialogTexts(std::optional<Kind> kind)
{
    if (!kind)
        return {QStringLiteral("Clear reading data?"), QStringLiteral("Clear"),
                QStringLiteral("The PDF file remains unchanged.")};
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without texts.
    switch (*kind) {
    case Kind::resetProgress:
        return {QStringLiteral("Reset progress?"), QStringLiteral("Reset Progress"),
                QStringLiteral("This returns the Book to page 1 and clears its reading coverage. Bookmarks and "
                               "highlights remain.")};
    case Kind::clearBookmarks:
        return {QStringLiteral("Clear bookmarks?"), QStringLiteral("Clear Bookmarks"),
                QStringLiteral("This removes every bookmark saved for this Book. Progress and highlights remain.")};
    case Kind::clearHighlights:
        return {QStringLiteral("Clear highlights?"), QStringLiteral("Clear Highlights"),
                QStringLiteral("This removes every highlight, underline, strikethrough, and attached note saved "
                               "for this Book. Progress and bookmarks remain.")};
    }
    // Reached only by a value outside the enumerators; the call takes the empty branch above, so
    // it goes one level deep.
    return maintenanceDialogTexts(std::nullopt);
}

ContentView::ContentView(WorkspaceViewModel& model, ContentViewFactories factories, QWidget* parent)
    : QWidget(parent), m_model(model), m_factories(std::move(factories))
{
    setObjectName(QStringLiteral("ContentView"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);

    // The overlay is a plain child outside the layout, so it floats over the screen and
    // placeOverlay() has to set its geometry.
    m_overlay = new ManualRescanFeedbackOverlay(this);
    m_overlay->hide();
    auto* opacity = new QGraphicsOpacityEffect(m_overlay);
    opacity->setOpacity(1.0);
    m_overlay->setGraphicsEffect(opacity);
    m_overlayAnimation = new QVariantAnimation(this);
    m_overlayAnimation->setEasingCurve(Animations::easing(Animations::Spring::damped));
    // One animated value drives both opacity and size; placeOverlay() reads it back from the
    // animation.
    connect(m_overlayAnimation, &QVariantAnimation::valueChanged, this, [this, opacity](const QVariant& value) {
        opacity->setOpacity(value.toDouble());
        placeOverlay();
    });
    // Both the fade in and the fade out end here, so the feedback is checked: the overlay is
    // hidden only when there is nothing left to show.
    connect(m_overlayAnimation, &QVariantAnimation::finished, this, [this] {
        if (!m_model.manualRescanFeedback())
            m_overlay->hide();
    });

    connect(&m_model, &WorkspaceViewModel::screenChanged, this, &ContentView::showScreen);
    connect(&m_model, &WorkspaceViewModel::manualRescanFeedbackChanged, this, &ContentView::updateOverlay);
    // A new report while feedback is up only refreshes the contents; no fade is restarted.
    connect(&m_model, &WorkspaceViewModel::scanReportChanged, this, [this] {
        if (m_model.manualRescanFeedback())
            m_overlay->setFeedback(*m_model.manualRescanFeedback(), m_model.scanReport());
    });
    // The zero timer merges several property changes into one pass and keeps dialogs from opening
    // or closing inside a model setter. For example, setting a shelf to delete and an error
    // message in one handler gives a single call of syncPresentations().
    const auto sync = [this] {
        if (m_syncScheduled)
            return;
        m_syncScheduled = true;
        QTimer::singleShot(0, this, [this] { syncPresentations(); });
    };
    // The braced list needs all signals to have the same member pointer type, so one with
    // different parameters must be connected separately. A property without its signal here would
    // be noticed only when something else triggers a pass.
    for (auto signal : {&WorkspaceViewModel::showNewShelfChanged, &WorkspaceViewModel::shelfToEditChanged,
                        &WorkspaceViewModel::bookToRenameChanged, &WorkspaceViewModel::duplicateCandidateChanged,
                        &WorkspaceViewModel::shelfToDeleteChanged, &WorkspaceViewModel::existingLibraryCollisionChanged,
                        &WorkspaceViewModel::bookToRemoveChanged, &WorkspaceViewModel::bookMaintenanceRequestChanged,
                        &WorkspaceViewModel::errorMessageChanged})
        connect(&m_model, signal, this, sync);

    NotificationCenter::standard().observe(AppNotification::openSettings, this, [this](const QVariant&) {
        if (m_openSettings)
            m_openSettings();
    });

    // Signals report only later changes, so whatever the model already holds is picked up here:
    // the screen at once, the dialogs on the first pass through the event loop.
    showScreen();
    sync();
}

ContentView::~ContentView() = default;

// Static and working on the model alone, so the sheet's save callback need not hold a ContentView.
// Only the id is taken from `shelf`; the new values come from the other arguments.
void ContentView::saveEditedShelf(WorkspaceViewModel& model, const Shelf& shelf, const QString& name,
                                  const QString& iconName, const QString& description)
{
    if (!model.store())
        return;
    model.runStoreOperation(true, [id = shelf.id, name, iconName, description](const WorkspaceViewModel::StorePtr& store) {
        return store->updateShelf(id, name, iconName, description);
    });
}

void ContentView::showScreen()
{
    const WorkspaceViewModel::Screen& screen = m_model.screen();
    const bool home = screen.isHome();
    // A repeated signal for the screen already showing keeps the widget and the state in it. With
    // the reader of book A open, a change to A returns here, while a change to B builds a new
    // reader. If the widget has been destroyed, the guarded pointer is null and the screen is
    // rebuilt.
    if (m_screen) {
        if (home && m_showsHome)
            return;
        if (!home && !m_showsHome && m_readerBookID == screen.book()->id)
            return;
    }
    // The old screen is deleted later, not at once, because the change may have started in one of
    // its own handlers, which must still return into a live object.
    if (m_screen) {
        m_layout->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    QWidget* next = nullptr;
    // A missing factory gives an empty widget, so the code below always has something to lay out.
    if (home) {
        next = m_factories.home ? m_factories.home(m_model, this) : new QWidget(this);
        m_readerBookID.reset();
    } else {
        next = m_factories.reader ? m_factories.reader(m_model, *screen.book(), this) : new QWidget(this);
        m_readerBookID = screen.book()->id;
    }
    m_showsHome = home;
    // Raises each dimension separately and never lowers one: a screen with a minimum of 1000 by
    // 400 ends up with 1000 by 560.
    next->setMinimumSize(next->minimumSize().expandedTo(QSize(minimumContentWidth, minimumContentHeight)));
    m_screen = next;
    m_layout->addWidget(next);
    next->show();
    // A newly added child is stacked above its older siblings and would cover the overlay.
    m_overlay->raise();
}

void ContentView::updateOverlay()
{
    const auto& feedback = m_model.manualRescanFeedback();
    const int duration = Animations::duration(500);
    // Stopping first matters: placeOverlay() then sees no running animation and uses full size,
    // and a fade out that was cut short does not go on to hide the new feedback.
    m_overlayAnimation->stop();
    if (feedback) {
        m_overlay->setFeedback(*feedback, m_model.scanReport());
        // Read before show(), which changes it. Only an overlay that was hidden fades in; one
        // already up, or halfway through fading out, goes straight to full opacity.
        const bool appearing = m_overlay->isHidden();
        m_overlay->show();
        m_overlay->raise();
        if (appearing && duration > 0) {
            m_overlayAnimation->setDuration(duration);
            m_overlayAnimation->setStartValue(0.0);
            m_overlayAnimation->setEndValue(1.0);
            m_overlayAnimation->start();
        } else {
            // The cast relies on the constructor having installed a QGraphicsOpacityEffect;
            // replacing it with another kind of effect would break this line.
            static_cast<QGraphicsOpacityEffect*>(m_overlay->graphicsEffect())->setOpacity(1.0);
            placeOverlay();
        }
    } else if (m_overlay->isVisible()) {
        if (duration > 0) {
            m_overlayAnimation->setDuration(duration);
            m_overlayAnimation->setStartValue(1.0);
            m_overlayAnimation->setEndValue(0.0);
            m_overlayAnimation->start();
        } else {
            m_overlay->hide();
        }
    }
}

void ContentView::placeOverlay()
{
    // Enters and leaves scaled from 0.96 about its centre.
    const double progress = m_overlayAnimation->state() == QAbstractAnimation::Running
                                ? m_overlayAnimation->currentValue().toDouble()
                                : 1.0;
    // At progress 0 the scale is 0.96, at 0.5 it is 0.98 and at 1 it is 1. A 300 pixel wide
    // overlay therefore starts at 288 pixels and, in a 900 pixel wide view, sits at x = 306.
    const double scale = 0.96 + 0.04 * progress;
    const QSize full = m_overlay->sizeHint();
    const QSize size(qRound(full.width() * scale), qRound(full.height() * scale));
    m_overlay->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_overlay->isVisible())
        placeOverlay();
}

// Reads the model afresh on each call; no copy of the request is kept, so the model alone decides
// what should be open.
bool ContentView::isRequested(Presentation presentation) const
{
    switch (presentation) {
    case Presentation::newShelf:
        return m_model.showNewShelf();
    case Presentation::editShelf:
        return m_model.shelfToEdit().has_value();
    case Presentation::renameBook:
        return m_model.bookToRename().has_value();
    case Presentation::duplicate:
        return m_model.duplicateCandidate().has_value();
    case Presentation::deleteShelf:
        return m_model.shelfToDelete().has_value();
    case Presentation::libraryCollision:
        return m_model.existingLibraryCollision().has_value();
    case Presentation::removeBook:
        return m_model.bookToRemove().has_value();
    case Presentation::maintenance:
        return m_model.bookMaintenanceRequest().has_value();
    case Presentation::error:
        return m_model.errorMessage().has_value();
    }
    return false;
}

// The counterpart of isRequested(): it unsets the property read there. Without it, the next pass
// would open the dialog just closed again.
void ContentView::clearSubject(Presentation presentation)
{
    switch (presentation) {
    case Presentation::newShelf:
        m_model.setShowNewShelf(false);
        // The book kept for the new shelf goes too, so it cannot carry over to a shelf created
        // later.
        m_model.setBookForNewShelf(std::nullopt);
        break;
    case Presentation::editShelf:
        m_model.setShelfToEdit(std::nullopt);
        break;
    case Presentation::renameBook:
        m_model.setBookToRename(std::nullopt);
        break;
    case Presentation::duplicate:
        if (m_model.duplicateCandidate())
            m_model.setDuplicateCandidate(std::nullopt);
        break;
    case Presentation::deleteShelf:
        m_model.setShelfToDelete(std::nullopt);
        break;
    case Presentation::libraryCollision:
        if (m_model.existingLibraryCollision())
            m_model.setExistingLibraryCollision(std::nullopt);
        break;
    case Presentation::removeBook:
        m_model.setBookToRemove(std::nullopt);
        break;
    case Presentation::maintenance:
        // The property may already be empty, as after the confirmation's action, which clears it
        // before the box closes; the setter is then not called again.
        if (m_model.bookMaintenanceRequest())
            m_model.setBookMaintenanceRequest(std::nullopt);
        break;
    case Presentation::error:
        m_model.setErrorMessage(std::nullopt);
        break;
    }
}

// Null for a presentation that is still waiting in the queue, as only the two slots are consulted.
QDialog* ContentView::presented(Presentation presentation) const
{
    if (presentation == Presentation::error)
        return m_error ? m_error->dialog.data() : nullptr;
    return m_current && m_current->presentation == presentation ? m_current->dialog.data() : nullptr;
}

// Covers the sheet slot only: an open error alert is not reported here.
std::optional<ContentView::Presentation> ContentView::currentPresentation() const
{
    if (m_current)
        return m_current->presentation;
    return std::nullopt;
}

void ContentView::syncPresentations()
{
    // Reset first, so that a change made during this pass can schedule another one.
    m_syncScheduled = false;
    // A dialog destroyed with its owner never reported its end.
    if (m_error && !m_error->dialog)
        m_error.reset();
    // A lost sheet has its request cleared, while a lost error alert keeps its message. An alert
    // destroyed along with the sheet that owned it is thus opened again at the end of this pass.
    if (m_current && !m_current->dialog) {
        const Presentation gone = m_current->presentation;
        m_current.reset();
        clearSubject(gone);
    }
    if (m_error && !isRequested(Presentation::error)) {
        QPointer<QDialog> dialog = m_error->dialog;
        m_error.reset();
        if (dialog)
            dialog->reject();
    }
    // The slot is emptied before reject(), because reject() emits finished and runs dismissed()
    // straight away. That call then finds no matching slot, and still deletes the dialog and
    // schedules the next pass. The local pointer keeps the dialog reachable after the reset.
    if (m_current && !isRequested(m_current->presentation)) {
        QPointer<QDialog> dialog = m_current->dialog;
        m_current.reset();
        if (dialog)
            dialog->reject();
    }
    // A request withdrawn before its turn is dropped unseen. It also means that whatever is left
    // in the queue still has its subject, which makeDialog() depends on.
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [this](Presentation p) { return !isRequested(p); }),
                  m_queue.end());
    // Adds each request at most once, whether open or waiting. If a rename is open and a shelf
    // deletion arrives, followed in a later pass by a new shelf, the deletion opens first; had
    // both arrived in one pass, the new shelf would come first.
    for (Presentation presentation : queuedPresentations) {
        if (!isRequested(presentation))
            continue;
        if (m_current && m_current->presentation == presentation)
            continue;
        if (std::find(m_queue.begin(), m_queue.end(), presentation) != m_queue.end())
            continue;
        m_queue.push_back(presentation);
    }
    if (!m_current && !m_queue.empty()) {
        const Presentation next = m_queue.front();
        m_queue.pop_front();
        present(next);
    }
    // Comes after the sheet is opened, so that makeDialog() can use that sheet as the alert's
    // owner.
    if (!m_error && isRequested(Presentation::error))
        present(Presentation::error);
}

// Builds the dialog without opening it, and returns null if the factory it needs is not set. The
// request must still be in place, because several cases dereference its optional unchecked. The
// callbacks capture the model and copies of the subject, not this view.
QDialog* ContentView::makeDialog(Presentation presentation)
{
    // On top of the open sheet, if there is one, so that the error alert is never hidden.
    QWidget* owner = this;
    if (presentation == Presentation::error && m_current && m_current->dialog)
        owner = m_current->dialog;
    WorkspaceViewModel& model = m_model;

    switch (presentation) {
    case Presentation::newShelf:
        if (!m_factories.shelfEditor)
            return nullptr;
        return m_factories.shelfEditor(
            std::nullopt,
            [&model](const QString& name, const QString& iconName, const QString& description) {
                model.createShelf(name, iconName, description);
            },
            owner);
    case Presentation::editShelf: {
        if (!m_factories.shelfEditor)
            return nullptr;
        // Copied so that saving applies to the shelf the sheet was opened with, even if the
        // property has changed since.
        const Shelf shelf = *m_model.shelfToEdit();
        return m_factories.shelfEditor(
            shelf,
            [&model, shelf](const QString& name, const QString& iconName, const QString& description) {
                saveEditedShelf(model, shelf, name, iconName, description);
            },
            owner);
    }
    case Presentation::renameBook: {
        if (!m_factories.displayTitle)
            return nullptr;
        const Book book = *m_model.bookToRename();
        return m_factories.displayTitle(
            book,
            [&model, book](const std::optional<QString>& title) {
                model.setDisplayTitle(book, title);
                // With the request gone, the next pass closes the sheet if it is still open.
                model.setBookToRename(std::nullopt);
            },
            owner);
    }
    case Presentation::duplicate:
        if (!m_factories.duplicateResolution)
            return nullptr;
        return m_factories.duplicateResolution(m_model, *m_model.duplicateCandidate(), owner);
    case Presentation::deleteShelf:
        return confirmation(owner, QStringLiteral("Delete shelf?"),
                            QStringLiteral("Books, their reading progress, and their files will remain intact."),
                            QStringLiteral("Delete Shelf"), QMessageBox::DestructiveRole, QStringLiteral("Cancel"),
                            false, [&model] {
                                // The subject is read when the button is pressed, not when the box
                                // is built; if it has gone by then, nothing is deleted.
                                if (const std::optional<Shelf> shelf = model.shelfToDelete())
                                    model.deleteShelf(*shelf);
                                model.setShelfToDelete(std::nullopt);
                            });
    case Presentation::libraryCollision:
        // The only confirmation where Return accepts; those with a destructive button default to
        // Cancel.
        return confirmation(owner, QStringLiteral("Library Already Exists"),
                            QStringLiteral("The selected location already contains a complete Quirefold library. "
                                           "Opening it will make it your active library."),
                            QStringLiteral("Open Existing Library"), QMessageBox::AcceptRole,
                            QStringLiteral("Choose Another Location"), true, [&model] { model.useExistingLibrary(); });
    case Presentation::removeBook:
        return confirmation(owner, QStringLiteral("Remove from Quirefold?"),
                            QStringLiteral("This removes only Quirefold's database record, shelf memberships, and "
                                           "saved reading progress. The PDF file remains untouched."),
                            QStringLiteral("Remove from Quirefold"), QMessageBox::DestructiveRole,
                            QStringLiteral("Cancel"), false, [&model] {
                                if (const std::optional<Book> book = model.bookToRemove())
                                    model.removeBook(*book);
                                model.setBookToRemove(std::nullopt);
                            });
    case Presentation::maintenance: {
        const auto& request = m_model.bookMaintenanceRequest();
        const MaintenanceDialogTexts texts =
            maintenanceDialogTexts(request ? std::optional<Kind>(request->kind) : std::nullopt);
        return confirmation(owner, texts.title, texts.message, texts.confirmTitle, QMessageBox::DestructiveRole,
                            QStringLiteral("Cancel"), false, [&model] {
                                // Held by value, so the request's book stays valid throughout the
                                // operation even if the property changes meanwhile.
                                const auto request = model.bookMaintenanceRequest();
                                if (!request)
                                    return;
                                switch (request->kind) {
                                case Kind::resetProgress:
                                    model.resetProgress(request->book);
                                    break;
                                case Kind::clearBookmarks:
                                    model.clearBookmarks(request->book);
                                    break;
                                case Kind::clearHighlights:
                                    model.clearHighlights(request->book);
                                    break;
                                }
                                model.setBookMaintenanceRequest(std::nullopt);
                            });
    }
    case Presentation::error: {
        // Titled "Quirefold" in its title bar; the error is its text.
        QMessageBox* box = makeAlert({{}, m_model.errorMessage().value_or(QString()), alertWindowTitle}, owner);
        // Added as the cancel button so that Escape and the window's close also press it.
        QPushButton* ok = addCancelButton(box, QStringLiteral("OK"));
        box->setDefaultButton(ok);
        return box;
    }
    }
    return nullptr;
}

void ContentView::present(Presentation presentation)
{
    QDialog* dialog = makeDialog(presentation);
    // A request that cannot be shown is withdrawn; left set, it would be queued again on every
    // pass.
    if (!dialog) {
        clearSubject(presentation);
        return;
    }
    // Deletion is left to dismissed(), however the factory set up the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::WindowModal);
    Shown shown{presentation, dialog};
    // The slot is filled before open(), so the dialog is already on record when it finishes.
    // open() does not block; the result arrives through the finished signal.
    if (presentation == Presentation::error)
        m_error = shown;
    else
        m_current = shown;
    connect(dialog, &QDialog::finished, this, [this, presentation, dialog] { dismissed(presentation, dialog); });
    dialog->open();
}

// Runs for each way a dialog finishes: a button, Escape or a reject() from syncPresentations().
// The slot is emptied only if it still holds this very dialog, so a late call cannot discard a
// newer one.
void ContentView::dismissed(Presentation presentation, QDialog* dialog)
{
    if (presentation == Presentation::error) {
        if (m_error && m_error->dialog == dialog)
            m_error.reset();
    } else if (m_current && m_current->dialog == dialog) {
        m_current.reset();
    }
    // Deferred because this runs inside the dialog's own finished signal.
    dialog->deleteLater();
    // Whatever closed it, the subject does not outlive the presentation.
    clearSubject(presentation);
    // Scheduled explicitly, since clearing a subject that is already empty may emit no signal, and
    // the next queued presentation would then stay waiting.
    if (!m_syncScheduled) {
        m_syncScheduled = true;
        QTimer::singleShot(0, this, [this] { syncPresentations(); });
    }
}

}  // namespace qf
