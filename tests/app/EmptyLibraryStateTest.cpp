/*
 * Checks what a reader sees while a library holds no books yet: the wording for progress and
 * outcome, the card that adds books, and the pages around it. The text tests call plain functions
 * from counts to strings, and the widget tests build real widgets over a workspace model with a
 * fake file chooser that records each request. The card follows the model: buttons at first,
 * progress while an import runs, then a summary that stays until its button is clicked. Imports
 * end asynchronously, so those tests wait for the model's summary before reading the card.
 */
#include "ShellTestSupport.h"

#include "app/EmptyLibraryState.h"
#include "app/LibraryFolderReveal.h"
#include "app/OnboardingActions.h"
#include "app/OnboardingCardStyle.h"
#include "home/HomeView.h"
#include "model/KitResources.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

namespace qf {
namespace {

// A total of zero or less means the amount of work is not known yet, whatever the done count says:
// 3 of 0 still reads as preparing. From a total of 1 the counts are shown, as plain digits without
// grouping, so 1234 of 20000 has no separators.
TEST(ImportTextsTest, ProgressTable)
{
    struct Case {
        std::int64_t done, total;
        ImportProgressTexts expected;
    };
    const Case cases[] = {
        {0, 0, {true, QString::fromUtf8("Preparing\u2026")}},
        {3, 0, {true, QString::fromUtf8("Preparing\u2026")}},
        {0, -1, {true, QString::fromUtf8("Preparing\u2026")}},
        {0, 5, {false, QString::fromUtf8("Adding books \u00b7 0 / 5")}},
        {5, 5, {false, QString::fromUtf8("Adding books \u00b7 5 / 5")}},
        {1234, 20000, {false, QString::fromUtf8("Adding books \u00b7 1234 / 20000")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(importProgressTexts(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

// The first two counts choose the headline. If the first is above zero it reads "Added", even when
// other files were skipped or failed. If only the second is, nothing can be read yet but the files
// are kept, so the button still says "Continue". With both at zero the button offers another try,
// even if files were skipped or failed.
TEST(ImportTextsTest, SummaryTable)
{
    struct Case {
        LibraryImportSummary summary;
        ImportSummaryTexts expected;
    };
    const QString soon3 = "3 in formats we will support soon. They are kept in your library.";
    const Case cases[] = {
        {{1, 0, 0, 0, {}, {}}, {"Added 1 book", {}, "Continue"}},
        {{2, 0, 0, 0, {}, {}}, {"Added 2 books", {}, "Continue"}},
        {{0, 3, 0, 0, {}, {}}, {"Nothing readable yet", {soon3}, "Continue"}},
        {{0, 0, 0, 0, {}, {}}, {"No books found", {}, "Try Again"}},
        {{0, 0, 2, 1, {}, {}},
         {"No books found", {"2 skipped because they are not books.", "1 could not be added."}, "Try Again"}},
        {{4, 3, 1, 1, {}, {}},
         {"Added 4 books", {soon3, "1 skipped because they are not books.", "1 could not be added."}, "Continue"}},
    };
    for (const Case& c : cases) {
        const ImportSummaryTexts texts = importSummaryTexts(c.summary);
        EXPECT_EQ(texts.headline, c.expected.headline);
        EXPECT_EQ(texts.lines, c.expected.lines);
        EXPECT_EQ(texts.buttonTitle, c.expected.buttonTitle);
    }

    // Each file not added is named with why, the first five of them.
    LibraryImportSummary failures;
    // The counts and the list of names are filled separately, so the seven entries added below
    // have to agree with this count. One count line, five named files and one line for the
    // remaining 7 - 5 = 2 make the seven lines expected.
    failures.imported = 1;
    failures.failed = 7;
    for (int i = 0; i < 7; ++i)
        failures.notAdded.push_back({QStringLiteral("Papers/b-%1.pdf").arg(i), QStringLiteral("Rename it.")});
    const QStringList lines = importSummaryTexts(failures).lines;
    // Stops the test here on a wrong size, since the indexes below would otherwise run past the
    // end of the list.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "7 could not be added.");
    EXPECT_EQ(lines[1], "“Papers/b-0.pdf” was not added. Rename it.");
    EXPECT_EQ(lines[5], "“Papers/b-4.pdf” was not added. Rename it.");
    EXPECT_EQ(lines[6], "2 more were not added.");

    // Files that are not books are named too, after the failed ones, within the same five.
    const QString notABook = "It is not a book: only PDFs and other book formats such as EPUB are added.";
    LibraryImportSummary mixed;
    mixed.imported = 2;
    mixed.failed = 2;
    mixed.skippedNonBooks = 4;
    // Two failures and four non-books make six names for five places: both failures come first,
    // then three non-books, and "1 more" stands for data.csv. The replacement character in the
    // first path has to come through unchanged.
    mixed.notAdded = {{"Papers/b-\uFFFD.pdf", "Rename it."}, {"Papers/gone.pdf", "It could not be found."}};
    mixed.nonBooks = {"Papers/notes.txt", "Papers/cover.jpg", "Papers/index.html", "Papers/Sub/data.csv"};
    EXPECT_EQ(importSummaryTexts(mixed).lines,
              (QStringList{"4 skipped because they are not books.", "2 could not be added.",
                           "“Papers/b-\uFFFD.pdf” was not added. Rename it.",
                           "“Papers/gone.pdf” was not added. It could not be found.",
                           "“Papers/notes.txt” was not added. " + notABook,
                           "“Papers/cover.jpg” was not added. " + notABook,
                           "“Papers/index.html” was not added. " + notABook, "1 more was not added."}));
    // With exactly five names left the remainder line has to disappear, so the last line is now a
    // named file.
    mixed.nonBooks.pop_back();
    EXPECT_EQ(importSummaryTexts(mixed).lines.back(), "“Papers/index.html” was not added. " + notABook);
}

TEST(ImportTextsTest, NoticeAndActionArea)
{
    const QString first =
        "For now Quirefold opens PDF only. EPUB, MOBI, FB2 and other book formats are coming soon, so "
        "you can add them to your library already.";
    EXPECT_EQ(emptyLibraryNotice(0), QStringList{first});
    EXPECT_EQ(emptyLibraryNotice(4), (QStringList{first, "4 in your library are waiting for support."}));
    // value(1) gives an empty string when the list is too short, so a missing second line shows up
    // as a failed comparison instead of an invalid access. A count of one keeps the wording used
    // for four.
    EXPECT_EQ(emptyLibraryNotice(1).value(1), "1 in your library are waiting for support.");

    // The first argument outranks the second: an outcome still to be acknowledged is shown even
    // when both are true. The buttons appear only when neither is.
    EXPECT_EQ(addBooksActionArea(true, true), AddBooksActionArea::summary);
    EXPECT_EQ(addBooksActionArea(true, false), AddBooksActionArea::summary);
    EXPECT_EQ(addBooksActionArea(false, true), AddBooksActionArea::progress);
    EXPECT_EQ(addBooksActionArea(false, false), AddBooksActionArea::buttons);
    EXPECT_EQ(AddBooksButtons::addFilesTitle(), QString::fromUtf8("Add Files\u2026"));
    EXPECT_EQ(AddBooksButtons::addFolderTitle(), QString::fromUtf8("Add Folder\u2026"));
}

TEST(ImportViewsTest, ProgressBarFollowsTheCounts)
{
    ImportProgressView view;
    view.setProgress(0, 0);
    EXPECT_EQ(view.bar()->maximum(), 0);  // indeterminate
    EXPECT_EQ(view.label()->text(), QString::fromUtf8("Preparing\u2026"));
    // The same view has to leave the indeterminate state once a total arrives. Qt draws a busy bar
    // while minimum and maximum are both 0, so the maximum must become 5 even though nothing is
    // done yet.
    view.setProgress(0, 5);
    EXPECT_EQ(view.bar()->maximum(), 5);
    EXPECT_EQ(view.bar()->value(), 0);
    EXPECT_EQ(view.bar()->width(), ImportProgressView::barWidth);
    view.setProgress(5, 5);
    EXPECT_EQ(view.bar()->value(), 5);
    EXPECT_EQ(view.label()->text(), QString::fromUtf8("Adding books \u00b7 5 / 5"));
}

class AddBooksCardTest : public test::ShellFixture { };

// The card is built with false as its second argument, over a workspace in which this test opens
// no library. It has to look dimmed and also ignore clicks, which the chooser's empty request list
// shows.
TEST_F(AddBooksCardTest, DisabledCardIsDimmedAndInertWithoutALibrary)
{
    WorkspaceViewModel& model = makeWorkspace();
    settle();
    AddBooksCard card(model, false);
    card.resize(520, 300);
    card.show();
    EXPECT_DOUBLE_EQ(card.frame()->cardOpacity(), 0.7);
    EXPECT_EQ(card.iconView()->tint(), TintedIconView::Tint::secondary);
    EXPECT_EQ(card.titleLabel()->palette().color(QPalette::WindowText),
              QuirefoldPalette::textColor(card.palette(), QuirefoldPalette::TextLevel::secondary));
    EXPECT_EQ(card.actionArea(), AddBooksActionArea::buttons);
    test::click(card.addFilesButton());
    test::click(card.addFolderButton());
    EXPECT_TRUE(chooser_->requests.empty());
    // isVisibleTo asks whether the line would show whenever the card does, so the result does not
    // depend on the card's own window being on screen.
    EXPECT_FALSE(card.locationLine()->isVisibleTo(&card));
}

// Follows one card through a whole round: buttons, a cancelled panel, an import that finds no
// books, the summary, and back to the buttons. The steps build on each other, since the chooser's
// request list keeps growing and is checked by index.
TEST_F(AddBooksCardTest, AddFolderImportsAndTheOutcomeWaitsForAcknowledgement)
{
    openEmptyLibrary();
    WorkspaceViewModel& model = ws();
    AddBooksCard card(model, true);
    card.resize(520, 400);
    card.show();
    EXPECT_DOUBLE_EQ(card.frame()->cardOpacity(), 1.0);
    EXPECT_EQ(card.iconView()->tint(), TintedIconView::Tint::accent);

    // The location line reveals the library's book folder.
    ASSERT_TRUE(card.locationLine()->isVisibleTo(&card));
    ASSERT_NE(card.revealButton(), nullptr);
    EXPECT_EQ(card.revealButton()->text(), "Quirefold/library");
    test::click(card.revealButton());
    EXPECT_EQ(shellRevealer.revealed, std::vector<QString>{libraryFolder()});

    // "Add Files…" asks the workspace's panel; cancelled, nothing happens.
    test::click(card.addFilesButton());
    ASSERT_EQ(chooser_->requests.size(), 1u);
    EXPECT_EQ(chooser_->requests[0].kind, FakeFileChooser::Request::Kind::filesAndFolders);
    EXPECT_EQ(chooser_->requests[0].prompt, "Add");
    EXPECT_EQ(card.actionArea(), AddBooksActionArea::buttons);

    // "Add Folder…": a folder of one text file and nothing readable.
    const QString source = tempPath() + "/Incoming";
    QDir().mkpath(source);
    ASSERT_TRUE(test::writeFile(source + "/notes.txt", "not a book"));
    // The fake chooser's answer has to be set before the click that asks for it.
    chooser_->folderAnswer = source;
    test::click(card.addFolderButton());
    ASSERT_EQ(chooser_->requests.size(), 2u);
    EXPECT_EQ(chooser_->requests[1].kind, FakeFileChooser::Request::Kind::folder);
    EXPECT_EQ(chooser_->requests[1].prompt, "Add");
    // The import finishes some time after the click, so the card's summary can be read only once
    // the model has one.
    ASSERT_TRUE(waitFor([&] { return model.lastImportSummary().has_value(); }));
    EXPECT_EQ(card.actionArea(), AddBooksActionArea::summary);
    EXPECT_TRUE(card.summaryView()->isVisibleTo(&card));
    EXPECT_FALSE(card.buttonsArea()->isVisibleTo(&card));
    EXPECT_EQ(card.summaryView()->headlineLabel()->text(), "No books found");
    EXPECT_EQ(card.summaryView()->lineTexts(),
              (QStringList{"1 skipped because they are not books.",
                           "“Incoming/notes.txt” was not added. It is not a book: only PDFs and other book formats "
                           "such as EPUB are added."}));
    EXPECT_EQ(card.summaryView()->button()->text(), "Try Again");

    // "Try Again" only returns to the buttons: no panel opens.
    test::click(card.summaryView()->button());
    EXPECT_EQ(card.actionArea(), AddBooksActionArea::buttons);
    EXPECT_TRUE(card.buttonsArea()->isVisibleTo(&card));
    EXPECT_EQ(chooser_->requests.size(), 2u);
    // Acknowledging clears the summary in the model too, not just in the card.
    EXPECT_FALSE(model.lastImportSummary().has_value());
    settle();
}

TEST_F(AddBooksCardTest, ProgressShowsWhileAnImportRuns)
{
    openEmptyLibrary();
    WorkspaceViewModel& model = ws();
    AddBooksCard card(model, true);
    card.show();
    std::vector<AddBooksActionArea> seen;
    // Qt calls slots in the order they were connected, so this recorder runs after any slot the
    // card connected to the signal in its constructor, and sees the card already updated. The card
    // is also the context object, which ends the connection when it is destroyed.
    QObject::connect(&model, &WorkspaceViewModel::importProgressChanged, &card, [&] {
        seen.push_back(card.actionArea());
        // The signal may also come when progress has been cleared, and then the progress view need
        // not be visible.
        if (model.importProgress()) {
            EXPECT_TRUE(card.progressView()->isVisibleTo(&card));
        }
    });
    const QString source = tempPath() + "/Incoming";
    QDir().mkpath(source);
    ASSERT_TRUE(test::writeFile(source + "/a.epub", "epub bytes"));
    model.importBooks({source}, model.access()->libraryDirectory());
    // No event loop has run since importBooks was called, so the card must switch to progress
    // within that call.
    EXPECT_EQ(card.actionArea(), AddBooksActionArea::progress);
    EXPECT_EQ(card.progressView()->label()->text(), QString::fromUtf8("Preparing\u2026"));
    ASSERT_TRUE(waitFor([&] { return model.lastImportSummary().has_value(); }));
    EXPECT_EQ(seen.front(), AddBooksActionArea::progress);
    // The bytes are no real EPUB, yet the file counts as one in a format still to be supported:
    // kept, but not readable.
    EXPECT_EQ(card.summaryView()->headlineLabel()->text(), "Nothing readable yet");
    EXPECT_EQ(card.summaryView()->button()->text(), "Continue");
    settle();
}

TEST_F(AddBooksCardTest, EmptyLibraryPageWiresTheBlockAndNotice)
{
    openEmptyLibrary();
    EmptyLibraryState page(ws());
    page.resize(900, 700);
    page.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.onboarding()->libraryReady());
    EXPECT_FALSE(page.onboarding()->createCard()->isEnabled());
    // The slot must hold the very card the page hands out, not a second one.
    EXPECT_EQ(page.onboarding()->addBooksSlot(), page.addBooksCard());
    EXPECT_TRUE(page.addBooksCard()->isCardEnabled());
    EXPECT_EQ(page.noticeTexts().size(), 1);
    EXPECT_LE(page.onboarding()->width(), EmptyLibraryState::contentWidth);
    // The dimmed location cards do nothing.
    test::click(page.onboarding()->openCard());
    EXPECT_TRUE(chooser_->requests.empty());
}

// Both pages that hold the add-books card, in the height a 1024 × 640 screen leaves them: the
// page scrolls, and no text is squeezed under another control.
TEST_F(AddBooksCardTest, OnboardingPagesScrollInALowWindowInsteadOfSqueezing)
{
    openEmptyLibrary();
    HomeOnboardingViews views;
    views.onboardingActions = [](WorkspaceViewModel& m, bool ready) -> QWidget* {
        return new OnboardingActions(ready, {}, {}, new AddBooksCard(m, ready));
    };
    HomeLibrarySetup setup(ws(), views);
    EmptyLibraryState empty(ws());
    // The element type is spelled out because the two addresses have different pointer types, from
    // which a plain braced list could not deduce a common one.
    for (QScrollArea* page : std::initializer_list<QScrollArea*>{&setup, &empty}) {
        const QString name = page == &setup ? QStringLiteral("setup") : QStringLiteral("empty library");
        page->resize(1024, 520);
        page->show();
        // The column's width is set on resize; the layouts settle on the turns after.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        // A maximum above 0 means the content is taller than the viewport, so the page scrolls
        // instead of shrinking its content.
        EXPECT_GT(page->verticalScrollBar()->maximum(), 0) << name.toStdString();
        auto* card = page->findChild<AddBooksCard*>();
        ASSERT_NE(card, nullptr);
        // Mapped into the card's coordinates, as the labels are below, because rectangles can only
        // be compared within one coordinate system.
        const QRect buttons(card->addFilesButton()->mapTo(card, QPoint()), card->addFilesButton()->size());
        for (QLabel* label : page->findChildren<QLabel*>()) {
            // Hidden labels may never have been laid out, and heightForWidth gives a usable height
            // only for labels that wrap.
            if (!label->isVisibleTo(page) || !label->wordWrap())
                continue;
            // A label lower than its wrapped text needs at its current width would cut off lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            // Only labels inside the card can be mapped to it. y() is relative to the label's
            // direct parent, so labels at the very top of theirs are left out.
            if (card->isAncestorOf(label) && label->y() > 0) {
                const QRect text(label->mapTo(card, QPoint()), label->size());
                EXPECT_FALSE(text.intersects(buttons)) << label->text().toStdString();
            }
        }
        page->hide();
    }
}

}  // namespace
}  // namespace qf
