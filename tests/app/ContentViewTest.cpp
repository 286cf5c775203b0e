#include "AppTestSupport.h"

#include "app/ContentView.h"
#include "app/ManualRescanFeedbackOverlay.h"
#include "model/AppNotification.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Animations.h"

#include <QDialog>
#include <QFontMetrics>
#include <QPainter>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <set>

namespace qf::test {
namespace {

using Presentation = ContentView::Presentation;

// A sheet standing in for the real ones: it records what it was made for.
class FakeSheet : public QDialog {
public:
    using QDialog::QDialog;
    // The shelf's name, "new" when there is no shelf, or the book's title, depending on the
    // factory that made the sheet.
    QString subject;
};

// Holds the view and what its factories record. The factories capture this, so the counters and
// callbacks must stay valid as long as the view can still make widgets.
class ContentViewTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // This switch is static and outlives the fixture, so TearDown has to turn it back on for
        // the tests that follow.
        Animations::setEnabled(false);
        makeWorkspace();
        QCoreApplication::processEvents();
        ContentViewFactories factories;
        factories.home = [this](WorkspaceViewModel&, QWidget* parent) {
            ++homesMade;
            auto* label = new QLabel(QStringLiteral("home"), parent);
            label->setObjectName(QStringLiteral("home"));
            return label;
        };
        // The object name tells a reader from a home label, and the counter shows whether a widget
        // was kept or made anew, which the label alone could not.
        factories.reader = [this](WorkspaceViewModel&, const Book& book, QWidget* parent) {
            ++readersMade;
            auto* label = new QLabel(book.title, parent);
            label->setObjectName(QStringLiteral("reader"));
            return label;
        };
        // An empty shelf means the sheet is for a new one. The save callback is kept rather than
        // called, so closing the sheet in a test saves nothing.
        factories.shelfEditor = [this](const std::optional<Shelf>& shelf, ContentViewFactories::ShelfSave save,
                                       QWidget* parent) {
            auto* sheet = new FakeSheet(parent);
            sheet->subject = shelf ? shelf->name : QStringLiteral("new");
            lastShelfSave = std::move(save);
            return sheet;
        };
        factories.displayTitle = [this](const Book& book, std::function<void(const std::optional<QString>&)> save,
                                        QWidget* parent) {
            auto* sheet = new FakeSheet(parent);
            sheet->subject = book.title;
            lastTitleSave = std::move(save);
            return sheet;
        };
        // Building the view already makes the first home screen, so homesMade is 1 when a test
        // body starts.
        view = std::make_unique<ContentView>(ws(), factories);
        view->resize(1000, 700);
        view->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        // The view was built on ws(), so it goes before the base fixture is torn down.
        view.reset();
        Animations::setEnabled(true);
        WorkspaceFixture::TearDown();
    }

    // Two passes, so that work queued while the first one runs, such as the next dialog after one
    // closes, gets its turn in the second.
    static void turn()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Turns the event loop before looking, so a test may call it straight after setting a subject.
    // Gives null when nothing is presented there or when it is not a message box.
    QMessageBox* box(Presentation presentation)
    {
        turn();
        return qobject_cast<QMessageBox*>(view->presented(presentation));
    }

    // Clicks the button with exactly this text. A missing button is recorded as a failure, but the
    // test goes on.
    static void press(QMessageBox* box, const QString& title)
    {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == title) {
                button->click();
                turn();
                // Leaves at once, since the click and the turn after it may have closed the dialog
                // and taken its buttons with it.
                return;
            }
        ADD_FAILURE() << "no button " << title.toStdString();
    }

    std::unique_ptr<ContentView> view;
    int homesMade = 0;
    int readersMade = 0;
    // Only the callback of the latest sheet is held; making another sheet of the same sort
    // replaces it.
    ContentViewFactories::ShelfSave lastShelfSave;
    std::function<void(const std::optional<QString>&)> lastTitleSave;
};

TEST(MaintenanceDialogTextsTest, Table)
{
    using Kind = WorkspaceViewModel::BookMaintenanceKind;
    // Without a kind the texts are the general ones for clearing reading data. All three fields
    // are compared here, while the rows below check one or two each.
    EXPECT_EQ(maintenanceDialogTexts(std::nullopt),
              (MaintenanceDialogTexts{"Clear reading data?", "Clear", "The PDF file remains unchanged."}));
    EXPECT_EQ(maintenanceDialogTexts(Kind::resetProgress).title, "Reset progress?");
    EXPECT_EQ(maintenanceDialogTexts(Kind::resetProgress).confirmTitle, "Reset Progress");
    EXPECT_EQ(maintenanceDialogTexts(Kind::clearBookmarks).message,
              "This removes every bookmark saved for this Book. Progress and highlights remain.");
    EXPECT_EQ(maintenanceDialogTexts(Kind::clearHighlights).confirmTitle, "Clear Highlights");
}

TEST(ManualRescanFeedbackOverlayTest, TextsAndSize)
{
    using Feedback = WorkspaceViewModel::ManualRescanFeedback;
    // Zero, one and many each have their own wording, so 1 must not read "1 books".
    EXPECT_EQ(ManualRescanFeedbackOverlay::message(0), "Library is up to date");
    EXPECT_EQ(ManualRescanFeedbackOverlay::message(1), "Added 1 book");
    EXPECT_EQ(ManualRescanFeedbackOverlay::message(2), "Added 2 books");
    EXPECT_EQ(ManualRescanFeedbackOverlay::accessibilityText(Feedback::scanning()), "Rescanning library");
    EXPECT_EQ(ManualRescanFeedbackOverlay::accessibilityText(Feedback::completed(0)), "Library is up to date");

    ManualRescanFeedbackOverlay overlay;
    overlay.setFeedback(Feedback::scanning(), ScanReport());
    // Kept as the reference: the later states must have this same width, so the capsule does not
    // jump sideways when the result replaces the scanning text.
    const int scanningWidth = overlay.sizeHint().width();
    overlay.setFeedback(Feedback::completed(3), ScanReport());
    EXPECT_EQ(overlay.sizeHint().width(), scanningWidth);
    EXPECT_EQ(overlay.resultLabel()->text(), "Added 3 books");
    EXPECT_EQ(overlay.accessibleName(), "Added 3 books");
    EXPECT_EQ(overlay.objectName(), "Manual Rescan Feedback");
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    // An empty report has nothing to name, so the second label takes no part in the capsule.
    EXPECT_TRUE(overlay.skippedLabel()->isHidden());

    // Files the rescan skipped are named under the result, with why; the first three of them.
    ScanReport report;
    report.phase = ScanPhase::complete();
    const auto issue = [](const char* path, const char* detail) {
        return ScanIssue{Uuid::random(), ScanIssueKind::unreadable, QString::fromUtf8(path), QString::fromUtf8(detail)};
    };
    // U+FFFD is the replacement character that stands where bytes could not be decoded; it must
    // reach the label unchanged.
    report.issues = {issue("b-\uFFFD.pdf", "Its name is not valid UTF-8 text. Rename the file to add it.")};
    // Measured while no skipped file is shown, so that the check below proves the extra text adds
    // height and not width.
    const int oneLineHeight = overlay.sizeHint().height();
    overlay.setFeedback(Feedback::completed(0), report);
    EXPECT_FALSE(overlay.skippedLabel()->isHidden());
    const QString one = "“b-\uFFFD.pdf”: Its name is not valid UTF-8 text. Rename the file to add it.";
    EXPECT_EQ(overlay.skippedLabel()->text(), one);
    EXPECT_EQ(overlay.accessibleName(), "Library is up to date. " + one);
    EXPECT_GT(overlay.sizeHint().height(), oneLineHeight);
    EXPECT_EQ(overlay.sizeHint().width(), scanningWidth);
    // With the one above this makes four issues. Three are named in order and 4 - 3 = 1 is left
    // for the closing count.
    for (const char* name : {"a.pdf", "c.pdf", "d.pdf"})
        report.issues.push_back(issue(name, "Duplicate skipped"));
    // Works from the report alone, so the overlay need not be given the longer report first.
    EXPECT_EQ(ManualRescanFeedbackOverlay::skippedText(report),
              one + "\n“a.pdf”: Duplicate skipped\n“c.pdf”: Duplicate skipped\n1 more file was skipped.");
    // A clean report after one with issues must hide the label again and drop the old text from
    // the accessible name.
    overlay.setFeedback(Feedback::completed(2), ScanReport());
    EXPECT_TRUE(overlay.skippedLabel()->isHidden());
    EXPECT_EQ(overlay.accessibleName(), "Added 2 books");
}

// Whatever lies behind the capsule (here black and white stripes, as tile text would be), its
// inside shows the capsule's own colour alone, light and dark.
TEST(ManualRescanFeedbackOverlayTest, NothingBehindShowsThroughTheCapsule)
{
    using Feedback = WorkspaceViewModel::ManualRescanFeedback;
    // Draws a bar 2 pixels wide at each multiple of 4: white at x = 0, black at 4, white at 8. The
    // gaps between them keep the widget's own background.
    struct Stripes : QWidget {
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            for (int x = 0; x < width(); x += 4)
                painter.fillRect(QRect(x, 0, 2, height()), x % 8 ? Qt::black : Qt::white);
        }
    };
    for (const QColor window : {QColor(0xEF, 0xEF, 0xF1), QColor(0x2B, 0x2B, 0x2E)}) {
        SCOPED_TRACE(window.name().toStdString());
        Stripes behind;
        behind.resize(600, 200);
        // The parent owns the overlay, so it is deleted with the stripes at the end of each round.
        auto* overlay = new ManualRescanFeedbackOverlay(&behind);
        QPalette palette = overlay->palette();
        palette.setColor(QPalette::Window, window);
        overlay->setPalette(palette);
        overlay->setFeedback(Feedback::completed(0), ScanReport());
        overlay->move(10, 10);
        behind.show();
        // The grab renders the stripes together with the child overlay, so a capsule that let them
        // through would show them in these pixels.
        const QImage shot = behind.grab().toImage();
        // A band inside the capsule, right of its short line of text.
        const QRect band(overlay->geometry().center().x() + 40, overlay->geometry().center().y() - 3, 100, 6);
        // A set keeps one entry for each distinct colour. The band is 100 pixels wide and the
        // stripes repeat after 8, so it spans twelve full repeats and a leak could not slip
        // between them.
        std::set<QRgb> colours;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                colours.insert(shot.pixel(x, y));
        EXPECT_EQ(colours.size(), 1u) << "colours inside the capsule";
        // One colour alone could still be the wrong one, so it is also compared with the palette's
        // window colour.
        EXPECT_EQ(QColor(*colours.begin()).rgb(), window.rgb());
    }
}

TEST_F(ContentViewTest, TheScreenFollowsTheWorkspaceAndAReaderBelongsToOneBook)
{
    // The home screen is there before any test sets one. Screen changes are checked without a turn
    // of the event loop, so they must take effect within setScreen.
    EXPECT_EQ(view->screenWidget()->objectName(), "home");
    EXPECT_GE(view->screenWidget()->minimumWidth(), ContentView::minimumContentWidth);
    EXPECT_GE(view->screenWidget()->minimumHeight(), ContentView::minimumContentHeight);
    const Book a = makeBook(1, "A"), b = makeBook(2, "B");
    ws().setScreen(WorkspaceViewModel::Screen::reader(a));
    QWidget* readerA = view->screenWidget();
    EXPECT_EQ(readerA->objectName(), "reader");
    // Asking for the same book again must keep the widget, and with it whatever state a reader
    // holds.
    ws().setScreen(WorkspaceViewModel::Screen::reader(a));
    EXPECT_EQ(view->screenWidget(), readerA);
    ws().setScreen(WorkspaceViewModel::Screen::reader(b));
    EXPECT_EQ(readersMade, 2);
    ws().setScreen(WorkspaceViewModel::Screen::home());
    // Going home drops the reader, so returning to the same book makes a third one: A, B, then B
    // again. The homes are the one from SetUp and this one.
    ws().setScreen(WorkspaceViewModel::Screen::reader(b));
    EXPECT_EQ(readersMade, 3);
    EXPECT_EQ(homesMade, 2);
}

TEST_F(ContentViewTest, ConfirmationsClearTheirSubjectWhateverCloseThem)
{
    const Shelf shelf = makeShelf(1, "Fiction");
    ws().applySnapshot(snapshotOf({}, {shelf}));
    ws().setShelfToDelete(shelf);
    QMessageBox* dialog = box(Presentation::deleteShelf);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->informativeText(), "Books, their reading progress, and their files will remain intact.");
    // Window modality blocks the parent window and leaves other top-level windows usable.
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Escape (the Cancel button) keeps the shelf; Return does not press the destructive button.
    EXPECT_EQ(dialog->defaultButton()->text(), "Cancel");
    EXPECT_EQ(dialog->escapeButton()->property("text").toString(), "Cancel");
    press(dialog, "Cancel");
    // The dialog's close clears the subject while the shelf itself stays in the list.
    EXPECT_FALSE(ws().shelfToDelete());
    EXPECT_EQ(ws().shelves().size(), 1u);
    EXPECT_EQ(view->currentPresentation(), std::nullopt);

    // The subject cleared from elsewhere closes the dialog.
    ws().setShelfToDelete(shelf);
    ASSERT_NE(box(Presentation::deleteShelf), nullptr);
    // Nobody presses a button here: the view has to notice the change in the workspace and close
    // the dialog itself.
    ws().setShelfToDelete(std::nullopt);
    turn();
    EXPECT_EQ(view->presented(Presentation::deleteShelf), nullptr);
}

// The confirming button acts on the subject before its dialog closes (the close clears it).
TEST_F(ContentViewTest, TheConfirmingButtonActsOnItsSubject)
{
    // A library is created first because the shelves here are really made and deleted, not just
    // put in by a snapshot.
    createLibrary();
    ws().createShelf(QStringLiteral("Fiction"), QStringLiteral("folder"), QString());
    ws().createShelf(QStringLiteral("Poetry"), QStringLiteral("folder"), QString());
    settle();
    ASSERT_EQ(ws().shelves().size(), 2u);
    ws().setShelfToDelete(ws().shelves().front());
    QMessageBox* dialog = box(Presentation::deleteShelf);
    ASSERT_NE(dialog, nullptr);
    press(dialog, "Delete Shelf");
    // The deletion is waited for before the list is read again. Fiction was at the front, so
    // Poetry must be the one left.
    settle();
    EXPECT_FALSE(ws().shelfToDelete());
    ASSERT_EQ(ws().shelves().size(), 1u);
    EXPECT_EQ(ws().shelves().front().name, "Poetry");
}

TEST_F(ContentViewTest, MaintenanceDialogShowsItsRowAndCancelChangesNothing)
{
    const Book book = makeBook(1, "Read");
    // The kind in the request picks the row of texts, here the bookmarks one.
    ws().setBookMaintenanceRequest(
        WorkspaceViewModel::BookMaintenanceRequest{book, WorkspaceViewModel::BookMaintenanceKind::clearBookmarks});
    QMessageBox* dialog = box(Presentation::maintenance);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), "Clear bookmarks?");
    EXPECT_NE(dialog->buttons().size(), 0);
    press(dialog, "Cancel");
    EXPECT_FALSE(ws().bookMaintenanceRequest());
}

// Every alert is wide enough for its title bar and a readable text column, names the application
// in its title bar rather than repeating its heading, and has the one plain Cancel (or OK).
TEST_F(ContentViewTest, AlertsFitTheirTextsAndShareOneCancel)
{
    const Book book = makeBook(1, "Read");
    const Shelf shelf = makeShelf(1, "Fiction");
    ws().applySnapshot(snapshotOf({book}, {shelf}));
    using Kind = WorkspaceViewModel::BookMaintenanceKind;
    // Each row sets one subject, names where its dialog appears and gives the text of the button
    // that dismisses it. Dismissing clears the subject, so the rows can run one after another on
    // the same view.
    const struct {
        std::function<void()> request;
        Presentation presentation;
        QString dismiss;
    } cases[] = {
        {[&] { ws().setShelfToDelete(shelf); }, Presentation::deleteShelf, "Cancel"},
        {[&] { ws().setBookToRemove(book); }, Presentation::removeBook, "Cancel"},
        {[&] { ws().setBookMaintenanceRequest({{book, Kind::resetProgress}}); }, Presentation::maintenance, "Cancel"},
        {[&] { ws().setBookMaintenanceRequest({{book, Kind::clearHighlights}}); }, Presentation::maintenance, "Cancel"},
        {[&] { ws().setErrorMessage(QStringLiteral("This is not a valid Quirefold local link.")); },
         Presentation::error, "OK"},
    };
    for (const auto& entry : cases) {
        entry.request();
        QMessageBox* dialog = box(entry.presentation);
        ASSERT_NE(dialog, nullptr);
        SCOPED_TRACE(dialog->text().toStdString());
        // The width is only meaningful once the window has been laid out and shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_EQ(dialog->windowTitle(), "Quirefold");
        EXPECT_NE(dialog->text(), dialog->windowTitle());
        EXPECT_GE(dialog->width(), AlertWidth::minimum);
        // Measures the title in bold, the wider case, and asks for 160 pixels beyond it.
        QFont titleFont = dialog->font();
        titleFont.setBold(true);
        EXPECT_GE(dialog->width(), QFontMetrics(titleFont).horizontalAdvance(dialog->windowTitle()) + 160);
        // The message reads in a few lines, not one word per line.
        const QString message = dialog->informativeText().isEmpty() ? dialog->text() : dialog->informativeText();
        // Division rounded up: a message one pixel wider than the minimum width counts as 2 lines,
        // one exactly four times as wide as 4. The real dialog may be wider, so this estimate
        // leans high.
        const int lines = message.isEmpty() ? 0 : (QFontMetrics(dialog->font()).horizontalAdvance(message)
                                                   + AlertWidth::minimum - 1) / AlertWidth::minimum;
        EXPECT_LE(lines, 4);
        // The escape button is the one Escape presses, so finding it also proves the alert can be
        // dismissed from the keyboard.
        QAbstractButton* dismiss = dialog->escapeButton();
        ASSERT_NE(dismiss, nullptr);
        EXPECT_EQ(dismiss->text(), entry.dismiss);
        // NoButton means the button was added by its text and is not one of Qt's standard buttons,
        // whose label and icon can vary with the platform.
        EXPECT_EQ(dialog->standardButton(dismiss), QMessageBox::NoButton);
        dismiss->click();
        turn();
    }
    EXPECT_FALSE(ws().errorMessage());
    EXPECT_EQ(view->currentPresentation(), std::nullopt);
}

TEST_F(ContentViewTest, PresentationsQueueInArrivalOrderAndTheErrorAlertGoesOnTop)
{
    const Book book = makeBook(1, "Queued");
    ws().setBookToRename(book);
    turn();
    // FakeSheet has no Q_OBJECT macro, so qobject_cast cannot tell it from a plain QDialog and
    // dynamic_cast is needed.
    auto* sheet = dynamic_cast<FakeSheet*>(view->presented(Presentation::renameBook));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->subject, "Queued");

    // Both arrive while the rename sheet is open. The removal has to wait behind it, but the error
    // is shown at once.
    ws().setBookToRemove(book);
    ws().setErrorMessage(QStringLiteral("The disk is full."));
    turn();
    EXPECT_EQ(view->currentPresentation(), Presentation::renameBook);
    QMessageBox* alert = box(Presentation::error);
    ASSERT_NE(alert, nullptr);
    // Being a child of the open sheet keeps the alert above it; the sheet is still the current
    // presentation.
    EXPECT_EQ(alert->parentWidget(), sheet);
    EXPECT_EQ(alert->text(), "The disk is full.");
    press(alert, "OK");
    EXPECT_FALSE(ws().errorMessage());

    // Saving a display title clears the subject, which closes the sheet; the next one follows.
    lastTitleSave(std::nullopt);
    // The close and the next presentation both come through the event loop, so the queue is looked
    // at only after this turn.
    turn();
    EXPECT_FALSE(ws().bookToRename());
    EXPECT_EQ(view->currentPresentation(), Presentation::removeBook);
    QMessageBox* remove = box(Presentation::removeBook);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), "Remove from Quirefold?");
    remove->reject();  // the window's own close
    turn();
    EXPECT_FALSE(ws().bookToRemove());

    // A second error presents again with its own text.
    ws().setErrorMessage(QStringLiteral("Second."));
    QMessageBox* second = box(Presentation::error);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), "Second.");
}

TEST_F(ContentViewTest, ANewShelfSheetClosedWithoutSavingLeavesNoBookWaiting)
{
    const Book book = makeBook(1, "Waiting");
    // The book is set before the sheet is asked for, so it is already waiting when the sheet
    // opens.
    ws().setBookForNewShelf(book);
    ws().setShowNewShelf(true);
    turn();
    auto* sheet = dynamic_cast<FakeSheet*>(view->presented(Presentation::newShelf));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->subject, "new");
    // Closes without calling lastShelfSave. Both the flag and the book must go, or the next new
    // shelf could pick up a book left from this one.
    sheet->reject();
    turn();
    EXPECT_FALSE(ws().showNewShelf());
    EXPECT_FALSE(ws().bookForNewShelf());
}

TEST_F(ContentViewTest, OpenSettingsNotificationOpensTheWindow)
{
    int opened = 0;
    view->setOpenSettingsWindow([&] { ++opened; });
    NotificationCenter::standard().post(AppNotification::openSettings);
    // The second post carries a value and must open the window just as the plain one does. No turn
    // follows, so the handler has to run within post.
    NotificationCenter::standard().post(AppNotification::openSettings, QVariant(3));
    EXPECT_EQ(opened, 2);
}

TEST_F(ContentViewTest, TheRescanOverlayShowsWhileFeedbackIsSetAndLetsClicksThrough)
{
    EXPECT_FALSE(view->overlay()->isVisible());
    createLibrary();
    // The overlay is hidden until this refresh sets the feedback, and one turn is enough for it to
    // appear.
    ws().refresh(true);
    turn();
    EXPECT_TRUE(view->overlay()->isVisible());
    EXPECT_TRUE(view->overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QRect geometry = view->overlay()->geometry();
    // QRect::center rounds down, hence the tolerance: an overlay 200 wide in a view of 1000 spans
    // 400 to 599, whose centre is 499 and not 500.
    EXPECT_NEAR(geometry.center().x(), view->width() / 2, 1);
    EXPECT_NEAR(geometry.center().y(), view->height() / 2, 1);
}

TEST_F(ContentViewTest, SavingAnEditedShelfWithoutALibraryDoesNothing)
{
    // No library is created in this test, so the save has nowhere to go and must end quietly; the
    // turn gives a late error time to show up.
    const Shelf shelf = makeShelf(1, "Old");
    ContentView::saveEditedShelf(ws(), shelf, "New", "folder", "");
    turn();
    EXPECT_FALSE(ws().errorMessage());
}

}  // namespace
}  // namespace qf::test
