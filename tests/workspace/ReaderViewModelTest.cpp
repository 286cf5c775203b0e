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
    EXPECT_NE(ReaderViewModel().searchFocusRequest(), reader.searchFocusRequest());
}

}  // namespace
}  // namespace qf
