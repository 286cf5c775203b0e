/*
 * Drives ReaderViewModel on its own, with no views attached, and checks both the state it reports
 * and the signals it sends. Each test builds its own model, so nothing carries over from one to
 * the next. Plain settings are judged by signal counts, where an equal write must not count.
 * Search focus and markup are judged as requests instead: asking again is news even when nothing
 * else differs, and a markup command can be claimed once.
 */
#include "workspace/ReaderViewModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace qf {
namespace {

TEST(ReaderViewModelTest, StartsWithTheReaderDefaults)
{
    ReaderViewModel reader;
    EXPECT_FALSE(reader.targetPage());
    EXPECT_TRUE(reader.searchQuery().isEmpty());
    EXPECT_EQ(reader.searchStep(), 0);
    EXPECT_EQ(reader.contentMode(), ReaderContentMode::tableOfContents);
    EXPECT_EQ(reader.itemScope(), ReaderItemScope::book);
    EXPECT_EQ(reader.sidebarVisibility(), ReaderSidebarVisibility::all);
    EXPECT_EQ(reader.selectedMarkupKind(), ReaderAnnotationKind::highlight);
    EXPECT_EQ(reader.selectedMarkupColor(), ReaderAnnotationColor::yellow);
    EXPECT_FALSE(reader.isHighlightModeEnabled());
    EXPECT_FALSE(reader.markupCommand());
    EXPECT_EQ(reader.displayMode(), ReaderDisplayMode::continuousScroll);
    EXPECT_EQ(reader.zoom(), 1.0);
    EXPECT_FALSE(reader.isDocumentReady());
    EXPECT_FALSE(reader.searchFocusRequest().isNil());
    // Two new models must differ here, so the starting identifier cannot be a constant shared by
    // all of them.
    EXPECT_NE(ReaderViewModel().searchFocusRequest(), reader.searchFocusRequest());
}

TEST(ReaderViewModelTest, EqualWritesAreSilent)
{
    ReaderViewModel reader;
    // The spies are attached before the first write, since a QSignalSpy counts only what is sent
    // after it was made.
    QSignalSpy zoom(&reader, &ReaderViewModel::zoomChanged);
    QSignalSpy page(&reader, &ReaderViewModel::targetPageChanged);
    QSignalSpy scope(&reader, &ReaderViewModel::itemScopeChanged);
    reader.setZoom(1.5);
    reader.setZoom(1.5);
    reader.setTargetPage(4);
    reader.setTargetPage(4);
    // From unset to 4, 4 again, then back to unset: three writes but two changes, which gives the
    // count of 2 below.
    reader.setTargetPage(std::nullopt);
    // Book is already the default scope, so even the first write is an equal one and sends
    // nothing.
    reader.setItemScope(ReaderItemScope::book);
    EXPECT_EQ(zoom.count(), 1);
    EXPECT_EQ(page.count(), 2);
    EXPECT_EQ(scope.count(), 0);

    // A zoom that is not a finite number never reaches the views.
    reader.setZoom(std::numeric_limits<double>::quiet_NaN());
    reader.setZoom(std::numeric_limits<double>::infinity());
    EXPECT_EQ(reader.zoom(), 1.5);
    EXPECT_EQ(zoom.count(), 1);
    // Finite values are not held to a lower bound: 0.1 reads back as 0.1.
    reader.setZoom(5.0);
    reader.setZoom(0.1);
    EXPECT_EQ(reader.zoom(), 0.1);
}

TEST(ReaderViewModelTest, SidebarToggleAndFindRequests)
{
    ReaderViewModel reader;
    reader.toggleSidebar();
    EXPECT_EQ(reader.sidebarVisibility(), ReaderSidebarVisibility::detailOnly);
    reader.toggleSidebar();
    EXPECT_EQ(reader.sidebarVisibility(), ReaderSidebarVisibility::all);

    QSignalSpy focus(&reader, &ReaderViewModel::searchFocusRequestChanged);
    // Kept as copies, because each request replaces the identifier that the model returns.
    const Uuid before = reader.searchFocusRequest();
    reader.requestSearchFocus();
    const Uuid first = reader.searchFocusRequest();
    reader.requestSearchFocus();
    EXPECT_NE(first, before);
    EXPECT_NE(reader.searchFocusRequest(), first);
    EXPECT_EQ(focus.count(), 2);
}

TEST(ReaderViewModelTest, MarkupCommandsAreCarriedOutOncePerRequest)
{
    ReaderViewModel reader;
    EXPECT_FALSE(reader.claimMarkupCommand());
    // Green is none of the colours expected below, so a command that took over the tool's colour
    // would fail the comparison.
    reader.setSelectedMarkupColor(ReaderAnnotationColor::green);

    // The menu items ignore the highlight tool's colour.
    const std::pair<ReaderMenuCommand, std::pair<ReaderAnnotationKind, ReaderAnnotationColor>> items[] = {
        {ReaderMenuCommand::highlightMenuItem(), {ReaderAnnotationKind::highlight, ReaderAnnotationColor::yellow}},
        {ReaderMenuCommand::underlineMenuItem(), {ReaderAnnotationKind::underline, ReaderAnnotationColor::red}},
        {ReaderMenuCommand::strikethroughMenuItem(), {ReaderAnnotationKind::strikeOut, ReaderAnnotationColor::red}},
    };
    for (const auto& [command, expected] : items) {
        // Fatal, so that the kind and colour are not read from a command of another sort.
        ASSERT_EQ(command.kind(), ReaderMenuCommand::Kind::markSelection);
        reader.requestMarkup(command.markupKind(), command.markupColor());
        const std::optional<ReaderMarkupCommand> claimed = reader.claimMarkupCommand();
        ASSERT_TRUE(claimed);
        EXPECT_EQ(claimed->kind, expected.first);
        EXPECT_EQ(claimed->color, expected.second);
        // The command stays stored; a reader screen that appears later does not repeat it.
        EXPECT_TRUE(reader.markupCommand());
        EXPECT_FALSE(reader.claimMarkupCommand());
    }

    // The same kind and colour again is a new request.
    QSignalSpy commands(&reader, &ReaderViewModel::markupCommandChanged);
    // This equals the last request of the loop, which was already claimed. A setter would stay
    // silent here, but a request must signal and be claimable again.
    reader.requestMarkup(ReaderAnnotationKind::strikeOut, ReaderAnnotationColor::red);
    EXPECT_EQ(commands.count(), 1);
    EXPECT_TRUE(reader.claimMarkupCommand());
}

}  // namespace
}  // namespace qf
