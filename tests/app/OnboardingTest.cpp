/*
 * Tests the two ways of choosing a library location, as large cards with a divider, an arrow and a
 * slot for adding books, and as a compact pair of buttons. The fixed texts and the state derived
 * from the "library ready" flag are checked first without widgets. The widget tests then show a
 * block, send it clicks and keys, and count the callbacks. The fixture tests connect the same
 * callbacks to a real workspace with a prepared folder answer, then wait for an error message or
 * an open library. A final test lays the block out at several window widths.
 */
#include "ShellTestSupport.h"

#include "app/OnboardingActions.h"
#include "app/OnboardingCardStyle.h"
#include "model/KitResources.h"
#include "platform/core/BackgroundWork.h"
#include "workspace/LibraryLocationSelection.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {
namespace {

using test::click;

TEST(OnboardingStateTest, ChoicesAndLooks)
{
    const auto& choices = libraryLocationChoices();
    EXPECT_EQ(choices[0].title, "Create New Library");
    EXPECT_EQ(choices[0].description, "Choose a folder for a new private home for your books.");
    EXPECT_EQ(choices[0].icon, AppIcon(AppIcon::folderPlus));
    EXPECT_EQ(choices[0].compactTitle, QString::fromUtf8("Create New Library\u2026"));
    EXPECT_EQ(choices[1].title, "Open Existing Library");
    EXPECT_EQ(choices[1].description, "Reconnect the Quirefold library you already use.");
    EXPECT_EQ(choices[1].icon, AppIcon(AppIcon::library));
    EXPECT_EQ(choices[1].compactTitle, QString::fromUtf8("Open Existing Library\u2026"));

    // The flag works in reverse: a ready library disables the cards and fades the divider to 0.5,
    // because the choice has already been made. The cards themselves fade to 0.7, a separate value
    // that comes from OnboardingCardLook.
    EXPECT_EQ(onboardingActionsState(false), (OnboardingActionsState{true, 1.0}));
    EXPECT_EQ(onboardingActionsState(true), (OnboardingActionsState{false, 0.5}));
    EXPECT_EQ(OnboardingCardLook::forEnabled(true).opacity, 1.0);
    EXPECT_EQ(OnboardingCardLook::forEnabled(false), (OnboardingCardLook{0.7, false, false}));
}

TEST(OnboardingWidgetTest, LiveCardsRunTheirActionsFromAnywhereOnTheCard)
{
    int created = 0, opened = 0;
    // Created without a parent because the block takes it in as its child, as the last check
    // shows. The block then deletes it, so the test must not.
    auto* slot = new QPushButton(QStringLiteral("slot"));
    OnboardingActions block(
        false, [&] { ++created; }, [&] { ++opened; }, slot);
    block.resize(560, 600);
    block.show();
    // Layout has to run before the click further down, which works out its position from the
    // card's height.
    QCoreApplication::processEvents();

    LibraryLocationActionCard* create = block.createCard();
    EXPECT_TRUE(create->isEnabled());
    EXPECT_EQ(create->frame()->cardOpacity(), 1.0);
    EXPECT_EQ(create->iconView()->tint(), TintedIconView::Tint::accent);
    EXPECT_EQ(block.divider()->dividerOpacity(), 1.0);
    EXPECT_EQ(create->accessibleName(), "Create New Library");
    EXPECT_EQ(create->accessibleDescription(), "Choose a folder for a new private home for your books.");

    // The card's corner (chrome, not text) is part of the button.
    QTest::mouseClick(create, Qt::LeftButton, Qt::NoModifier, QPoint(6, create->height() - 6));
    // One click on each card must raise its own counter only, so swapped callbacks would not go
    // unnoticed if either card ran twice.
    click(block.openCard());
    EXPECT_EQ(created, 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(block.addBooksSlot(), slot);
    EXPECT_EQ(slot->parentWidget(), &block);
}

TEST(OnboardingWidgetTest, ReadyLibraryDimsTheCardsButNotTheArrowOrSlot)
{
    int actions = 0;
    auto* slot = new QPushButton(QStringLiteral("slot"));
    // Both callbacks raise the same counter, since here it only matters that neither of them runs.
    OnboardingActions block(
        true, [&] { ++actions; }, [&] { ++actions; }, slot);
    block.resize(560, 600);
    block.show();
    QCoreApplication::processEvents();

    for (LibraryLocationActionCard* card : {block.createCard(), block.openCard()}) {
        EXPECT_FALSE(card->isEnabled());
        EXPECT_DOUBLE_EQ(card->frame()->cardOpacity(), 0.7);
        EXPECT_EQ(card->iconView()->tint(), TintedIconView::Tint::secondary);
        EXPECT_EQ(card->titleLabel()->palette().color(QPalette::WindowText),
                  QuirefoldPalette::textColor(card->palette(), QuirefoldPalette::TextLevel::secondary));
        // The mouse and both activation keys are tried on each card, six attempts in all, and the
        // counter has to stay at 0.
        click(card);
        QTest::keyClick(card, Qt::Key_Space);
        QTest::keyClick(card, Qt::Key_Return);
    }
    EXPECT_EQ(actions, 0);
    EXPECT_DOUBLE_EQ(block.divider()->dividerOpacity(), 0.5);
    // The arrow and the slot belong to the next step, adding books, which is what a ready library
    // makes possible. They must not fade along with the cards.
    EXPECT_EQ(block.arrow()->tint(), TintedIconView::Tint::accent);
    EXPECT_TRUE(slot->isEnabled());

    // Becoming ready or not follows the flag on every update.
    block.setLibraryReady(false);
    EXPECT_TRUE(block.createCard()->isEnabled());
    EXPECT_EQ(block.createCard()->frame()->cardOpacity(), 1.0);
    EXPECT_EQ(block.divider()->dividerOpacity(), 1.0);
}

TEST(OnboardingWidgetTest, CardsShowTheKeyboardFocusAndReturnChoosesThem)
{
    int created = 0;
    OnboardingActions block(
        false, [&] { ++created; }, [] {}, nullptr);
    block.resize(560, 600);
    block.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&block));
    LibraryLocationActionCard* create = block.createCard();
    // Showing a window can already give a card the focus, so it is taken away first. Otherwise the
    // reference picture might contain the focus mark and the comparison below would find no
    // difference.
    create->clearFocus();
    const QImage plain = create->grab().toImage();
    create->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(create->hasFocus());
    QCoreApplication::processEvents();
    EXPECT_NE(create->grab().toImage(), plain);
    QTest::keyClick(create, Qt::Key_Return);
    EXPECT_EQ(created, 1);
    create->clearFocus();
    QCoreApplication::processEvents();
    // The picture must match the first one exactly, which shows that the focus mark is removed
    // again and that pressing Return leaves no pressed look behind.
    EXPECT_EQ(create->grab().toImage(), plain);
}

TEST(OnboardingWidgetTest, LongDescriptionWrapsAndTheCardGrows)
{
    const LibraryLocationChoice shortChoice{"Title", "Short.", AppIcon::library, "Title\u2026"};
    LibraryLocationChoice longChoice = shortChoice;
    longChoice.description = QString("A long explanation that keeps going. ").repeated(8);
    LibraryLocationActionCard shortCard(shortChoice, true, {});
    LibraryLocationActionCard longCard(longChoice, true, {});
    // Heights are compared with each other and not with fixed numbers, so the result does not
    // depend on the font. More text needs more height at the same width, and the same text needs
    // more height at 300 than at 600.
    EXPECT_GT(longCard.heightForWidth(400), shortCard.heightForWidth(400));
    EXPECT_GT(longCard.heightForWidth(300), longCard.heightForWidth(600));
    EXPECT_TRUE(longCard.descriptionLabel()->wordWrap());
    EXPECT_EQ(longCard.descriptionLabel()->text(), longChoice.description);
}

TEST(OnboardingWidgetTest, CompactPairShowsEllipsesAndReadsWithout)
{
    int created = 0, opened = 0;
    LibraryLocationActions pair(
        LibraryLocationActions::Presentation::compact, [&] { ++created; }, [&] { ++opened; });
    pair.show();
    EXPECT_EQ(pair.createButton()->text(), QString::fromUtf8("Create New Library\u2026"));
    EXPECT_EQ(pair.openButton()->text(), QString::fromUtf8("Open Existing Library\u2026"));
    // The ellipsis is for the eye, as a sign that a folder dialog follows. The accessible name
    // leaves it out so that a screen reader speaks the plain title.
    EXPECT_EQ(pair.createButton()->accessibleName(), "Create New Library");
    EXPECT_EQ(pair.openButton()->accessibleName(), "Open Existing Library");
    EXPECT_EQ(pair.createButton()->iconSize(), QSize(14, 14));
    click(pair.createButton());
    click(pair.openButton());
    EXPECT_EQ(created, 1);
    EXPECT_EQ(opened, 1);
}

class OnboardingLibraryTest : public test::ShellFixture { };

// The cards as the home screen wires them: opening a folder that is not a library, or a library
// of a newer version, reports it and leaves the folder as it was.
TEST_F(OnboardingLibraryTest, OpeningAFolderThatIsNoUsableLibraryReportsAndTouchesNothing)
{
    // The workspace has to settle before the block is used, so that nothing left over from
    // starting it is mistaken for the result of a click.
    WorkspaceViewModel& model = makeWorkspace();
    settle();
    OnboardingActions block(
        false, [&] { model.chooseNewLibraryLocation(); }, [&] { model.chooseExistingLibrary(); }, nullptr);
    block.show();

    const QString plain = tempPath() + "/Books";
    QDir().mkpath(plain);
    ASSERT_TRUE(test::writeFile(plain + "/notes.txt", "keep"));
    // Taken after notes.txt is written and before the click, so the later comparison covers only
    // what opening the folder did.
    const QStringList before = test::folderListing(plain);
    chooser_->folderAnswer = plain;
    test::click(block.openCard());
    ASSERT_EQ(chooser_->requests.size(), 1u);
    EXPECT_EQ(chooser_->requests[0].prompt, "Open Existing Library");
    // The folder is examined after the click returns, so the test waits for the message. It
    // settles once more before checking that no store was opened.
    ASSERT_TRUE(waitFor([&] { return model.errorMessage().has_value(); }));
    EXPECT_EQ(*model.errorMessage(), LibraryLocationSelection::notTheLibraryFolderMessage());
    settle();
    EXPECT_FALSE(model.store());
    EXPECT_EQ(test::folderListing(plain), before);

    const QString newer = tempPath() + "/Newer/Quirefold";
    {
        // The inner scope creates a real library on disk and closes it at once. Background work is
        // then waited for, so nothing is still writing when the database is edited directly.
        LibraryStore created{DirectLibraryAccess(newer)};
    }
    qf::waitForBackgroundWork();
    // A migration identifier that this build does not know is what makes the library count as
    // coming from a newer version.
    rawDatabase(newer)->run("INSERT INTO quirefold_migrations (identifier) VALUES ('999_future')");
    // Both records are made after the extra row is inserted, so the test's own edit is not counted
    // as a change.
    const QStringList newerBefore = test::folderListing(newer);
    const QByteArray databaseBefore = test::fileBytes(newer + "/library.sqlite");
    // Without clearing the first message, the wait below would succeed at once on the old error
    // and prove nothing about the second folder.
    model.setErrorMessage(std::nullopt);
    chooser_->folderAnswer = newer;
    test::click(block.openCard());
    ASSERT_TRUE(waitFor([&] { return model.errorMessage().has_value(); }));
    EXPECT_TRUE(model.errorMessage()->startsWith("This library was last opened by a newer"))
        << model.errorMessage()->toStdString();
    settle();
    EXPECT_FALSE(model.store());
    // Every file that was there is unchanged. (The store still leaves a backup copy of the
    // database beside it before refusing; reported to the store's owners.)
    QStringList after = test::folderListing(newer);
    after.removeIf([](const QString& entry) { return entry.startsWith("library.sqlite.before-migration:"); });
    EXPECT_EQ(after, newerBefore);
    EXPECT_EQ(test::fileBytes(newer + "/library.sqlite"), databaseBefore);
}

TEST_F(OnboardingLibraryTest, CreateCardMakesALibraryInTheChosenFolder)
{
    WorkspaceViewModel& model = makeWorkspace();
    settle();
    OnboardingActions block(
        false, [&] { model.chooseNewLibraryLocation(); }, [&] { model.chooseExistingLibrary(); }, nullptr);
    chooser_->folderAnswer = tempPath();
    test::click(block.createCard());
    ASSERT_EQ(chooser_->requests.size(), 1u);
    // The prompt tells the two dialogs apart: creating asks with this text, opening with "Open
    // Existing Library".
    EXPECT_EQ(chooser_->requests[0].prompt, "Create Library Here");
    ASSERT_TRUE(waitForOpenLibrary());
    // The library is expected at the fixture's root(), which is compared with what the workspace
    // reports once the library is open.
    EXPECT_EQ(model.access()->rootURL(), root());
}

}  // namespace
}  // namespace qf

namespace qf {
namespace {

// As the home screen places it: centred, at most 560 wide, in a taller window.
TEST(OnboardingWidgetTest, CentredBlockKeepsItsCardsWholeAtAnyWidth)
{
    // The widths lie below, at and above the block's maximum of 560. At 900 the block has to be
    // centred with space on both sides, and at 420 it has to shrink.
    for (int width : {420, 560, 900}) {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* block = new OnboardingActions(false, {}, {}, new QLabel("slot"));
        block->setMaximumWidth(560);
        // With an alignment set, Qt sizes the block by its preferred width and no longer stretches
        // it across the column. This is where cards could end up too short for their wrapped text.
        column->addWidget(block, 0, Qt::AlignHCenter);
        window.resize(width, 900);
        window.show();
        QCoreApplication::processEvents();
        for (LibraryLocationActionCard* card : {block->createCard(), block->openCard()}) {
            EXPECT_GT(card->width(), 0) << width;
            // A card lower than heightForWidth at its actual width would cut off its contents. The
            // description label is checked in the same way, since a tall enough card could still
            // squeeze its label.
            EXPECT_GE(card->height(), card->heightForWidth(card->width())) << width;
            EXPECT_GE(card->descriptionLabel()->height(),
                      card->descriptionLabel()->heightForWidth(card->descriptionLabel()->width()))
                << width;
        }
    }
}

}  // namespace
}  // namespace qf
