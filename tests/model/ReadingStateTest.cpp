/*
 * Pins down how reading positions and page bookmarks compare, hash and travel through JSON, and
 * how display modes map to raw text. The tests build a value, encode it with toJson and decode it
 * with fromJson. The failure cases start from a good encoding and spoil one entry in a copy, so a
 * throw can only come from that entry. The fractional times such as .5 and .125 are exact in
 * binary, which lets them be compared with plain equality.
 */
#include "model/Json.h"
#include "model/ReadingState.h"
#include "support/SampleIDs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qf;

namespace {

using test::kBookID;
// The optional is dereferenced unchecked, so the literal has to stay a well-formed UUID.
const Uuid kBookmarkID = *Uuid::parse(u"7C9E6679-7425-40DE-944B-E07FC1F90AE7");

// The title is absent while the note is present but empty. The bookmark tests rely on that
// difference.
PageBookmark sampleBookmark()
{
    return PageBookmark{
        .id = kBookmarkID,
        .bookID = kBookID,
        .pageIndex = 12,
        .title = std::nullopt,
        .note = QString(),
        .createdAt = 1700000000.5,
    };
}

}  // namespace

TEST(ReaderDisplayMode, CasesTitlesAndRawValues)
{
    EXPECT_EQ(allCases<ReaderDisplayMode>(), (std::array{ReaderDisplayMode::continuousScroll,
                                                         ReaderDisplayMode::singlePage, ReaderDisplayMode::twoPages}));
    EXPECT_EQ(title(ReaderDisplayMode::continuousScroll), QStringLiteral("Continuous Scroll"));
    EXPECT_EQ(title(ReaderDisplayMode::singlePage), QStringLiteral("Single Page"));
    EXPECT_EQ(title(ReaderDisplayMode::twoPages), QStringLiteral("Two Pages"));
    EXPECT_EQ(enumFromRawValue<ReaderDisplayMode>(u"twoPages"), ReaderDisplayMode::twoPages);
    // The lookup wants the exact text: one letter short or a different case finds nothing.
    EXPECT_FALSE(enumFromRawValue<ReaderDisplayMode>(u"twoPage"));
    EXPECT_FALSE(enumFromRawValue<ReaderDisplayMode>(u"TwoPages"));
}

TEST(ReadingState, StartingStateOfABook)
{
    // Must be alive before the state is built, because the one-argument constructor takes
    // updatedAt from the current date.
    ScopedClockOverride clock(1800000000.75);
    const ReadingState state(kBookID);
    EXPECT_EQ(state, ReadingState(kBookID, 0, std::nullopt, std::nullopt, ReaderDisplayMode::continuousScroll,
                                  1800000000.75));

    const Json encoded = state.toJson();
    // Whole objects are compared, so this also shows that the two absent optionals leave their
    // keys out instead of writing null.
    EXPECT_EQ(encoded, (Json{{"bookID", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                             {"pageIndex", 0},
                             {"displayMode", "continuousScroll"},
                             {"updatedAt", 1800000000.75}}));
    EXPECT_EQ(ReadingState::fromJson(encoded), state);
}

TEST(ReadingState, NumericEqualityOfOptionalNumbers)
{
    // 0.0 and -0.0 compare equal but differ in their bits. The hash has to agree with equality, so
    // it cannot be taken from the raw bits.
    const ReadingState positiveZero(kBookID, 3, 0.0, 1.5, ReaderDisplayMode::twoPages, 10);
    const ReadingState negativeZero(kBookID, 3, -0.0, 1.5, ReaderDisplayMode::twoPages, 10);
    EXPECT_EQ(positiveZero, negativeZero);
    EXPECT_EQ(positiveZero.hash(), negativeZero.hash());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ReadingState notANumber(kBookID, 3, nan, 1.5, ReaderDisplayMode::twoPages, 10);
    // NaN equals nothing, itself included, and the state follows its number.
    EXPECT_NE(notANumber, notANumber);

    ReadingState absentZoom = positiveZero;
    absentZoom.zoomScale.reset();
    EXPECT_NE(positiveZero, absentZoom);

    ReadingState later = positiveZero;
    later.updatedAt = 11;
    EXPECT_NE(positiveZero, later);
}

TEST(ReadingState, EncodingRoundTripAndFailures)
{
    const ReadingState state(kBookID, 41, 0.25, 1.75, ReaderDisplayMode::singlePage, 1700000000.125);
    const Json encoded = state.toJson();
    // The four keys of a fresh state plus scrollPosition and zoomScale, which are now set.
    EXPECT_EQ(encoded.size(), 6u);
    EXPECT_EQ(ReadingState::fromJson(encoded), state);

    Json nulls = encoded;
    // An explicit null reads the same as a missing key for these two optional fields.
    nulls["scrollPosition"] = nullptr;
    nulls["zoomScale"] = nullptr;
    const ReadingState decoded = ReadingState::fromJson(nulls);
    EXPECT_FALSE(decoded.scrollPosition);
    EXPECT_FALSE(decoded.zoomScale);

    // An unknown mode, a malformed UUID and text in place of numbers. The optional zoomScale may
    // be missing or null, yet a value of the wrong type still throws.
    for (const auto& [key, value] : {std::pair<const char*, Json>{"displayMode", "twoPage"},
                                     {"bookID", "nope"},
                                     {"pageIndex", "3"},
                                     {"zoomScale", "big"}}) {
        Json bad = encoded;
        bad[key] = value;
        EXPECT_THROW(ReadingState::fromJson(bad), DecodingError) << key;
    }
    Json missing = encoded;
    // The time is required: decoding does not fall back on the clock.
    missing.erase("updatedAt");
    EXPECT_THROW(ReadingState::fromJson(missing), DecodingError);
}

TEST(PageBookmark, EncodingKeepsEmptyNoteAndLeavesOutAbsentTitle)
{
    const PageBookmark bookmark = sampleBookmark();
    const Json encoded = bookmark.toJson();
    EXPECT_EQ(encoded.size(), 5u);
    EXPECT_FALSE(encoded.contains("title"));
    EXPECT_EQ(encoded["note"], "");
    EXPECT_EQ(PageBookmark::fromJson(encoded), bookmark);

    PageBookmark titled = bookmark;
    titled.title = QStringLiteral("Chapter 2 — Ångström");
    titled.note = QStringLiteral("remember this");
    EXPECT_EQ(PageBookmark::fromJson(titled.toJson()), titled);

    Json nullTitle = encoded;
    nullTitle["title"] = nullptr;
    EXPECT_FALSE(PageBookmark::fromJson(nullTitle).title);

    Json noNote = encoded;
    // The note may be empty but not missing, unlike the title.
    noNote.erase("note");
    EXPECT_THROW(PageBookmark::fromJson(noNote), DecodingError);
}

TEST(PageBookmark, EqualityCoversEveryField)
{
    PageBookmark changedNote = sampleBookmark();
    changedNote.note = QStringLiteral("x");
    EXPECT_NE(sampleBookmark(), changedNote);
    EXPECT_EQ(sampleBookmark(), sampleBookmark());
    EXPECT_EQ(sampleBookmark().hash(), sampleBookmark().hash());

    PageBookmark emptyTitle = sampleBookmark();
    // An empty title is still a title, so it differs from std::nullopt.
    emptyTitle.title = QString();
    EXPECT_NE(sampleBookmark(), emptyTitle);
}
