/*
 * Pins down the annotation model: the exact raw names of its enums, the colour rules for each
 * kind, equality and hashing, and the JSON form. Most tests start from one sample annotation, copy
 * it, change one thing, and compare the copies or send them through toJson and fromJson. The
 * recurring rules are that absent and empty text stay distinct, and that one bad value makes the
 * whole decoding throw DecodingError.
 */
#include "model/Json.h"
#include "model/ReaderAnnotation.h"
#include "support/SampleIDs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace qf;

namespace {

// The text must stay a parsable UUID, since the optional is dereferenced while the constants are
// being initialised.
const Uuid kAnnotationID = *Uuid::parse(u"7C9E6679-7425-40DE-944B-E07FC1F90AE7");
using test::kBookID;

// Other tests rely on details of this sample: the two rectangles differ, so reversing them changes
// the value, and selectedText is absent, so its key is missing from the encoding.
ReaderAnnotation sampleAnnotation()
{
    return ReaderAnnotation{
        .id = kAnnotationID,
        .bookID = kBookID,
        .pageIndex = 4,
        .kind = ReaderAnnotationKind::underline,
        .color = ReaderAnnotationColor::red,
        .rects = {{72, 100.5, 10, 12}, {72, 114.5, 180.25, 12}},
        .selectedText = std::nullopt,
        .note = QStringLiteral("see chapter 3"),
        .createdAt = 1700000000.5,
        .updatedAt = 1700000050,
    };
}

}  // namespace

TEST(ReaderAnnotationKind, RawValuesTitlesAndEffectiveColour)
{
    using K = ReaderAnnotationKind;
    using C = ReaderAnnotationColor;
    // The comparison with an array fixes the order of the cases as well as their number.
    EXPECT_EQ(allCases<K>(), (std::array{K::highlight, K::underline, K::strikeOut}));
    EXPECT_EQ(rawValue(K::strikeOut), QStringLiteral("strikeOut"));
    EXPECT_EQ(title(K::highlight), QStringLiteral("Highlight"));
    EXPECT_EQ(title(K::underline), QStringLiteral("Underline"));
    EXPECT_EQ(title(K::strikeOut), QStringLiteral("Strikethrough"));
    EXPECT_EQ(enumFromRawValue<K>(u"strikeOut"), K::strikeOut);
    // Matching is exact in case, and display titles such as "Strikethrough" are not accepted in
    // place of raw values.
    for (const char16_t* text : {u"strikeout", u"StrikeOut", u"STRIKEOUT", u"Strikethrough", u"Highlight"})
        EXPECT_FALSE(enumFromRawValue<K>(text)) << QString::fromUtf16(text).toStdString();

    // Yellow is kept for highlights but turns into red for underline and strikeout, while red
    // stays red for all kinds.
    EXPECT_EQ(effectiveColor(K::highlight, C::yellow), C::yellow);
    EXPECT_EQ(effectiveColor(K::underline, C::yellow), C::red);
    EXPECT_EQ(effectiveColor(K::strikeOut, C::yellow), C::red);
    for (K kind : allCases<K>())
        EXPECT_EQ(effectiveColor(kind, C::red), C::red);
}

TEST(ReaderAnnotationColor, CasesAndHighlightChoices)
{
    using C = ReaderAnnotationColor;
    EXPECT_EQ(allCases<C>(), (std::array{C::yellow, C::green, C::blue, C::pink, C::purple, C::red}));
    // Red is a valid annotation colour but is not offered for highlighting, so this list is the
    // full one without its last entry.
    EXPECT_EQ(highlightColors(), (std::array{C::yellow, C::green, C::blue, C::pink, C::purple}));
    const auto choices = highlightColors();
    EXPECT_EQ(std::count(choices.begin(), choices.end(), C::red), 0);
    EXPECT_EQ(enumFromRawValue<C>(u"purple"), C::purple);
    EXPECT_FALSE(enumFromRawValue<C>(u"Yellow"));
}

TEST(ReaderAnnotationRect, FloatingPointEqualityAndHash)
{
    // 0.0 and -0.0 compare equal although their bits differ, so the hash must not be taken from
    // the raw bits; equal values with different hashes would break hashed containers.
    const ReaderAnnotationRect positive{0.0, 1, 2, 3};
    const ReaderAnnotationRect negative{-0.0, 1, 2, 3};
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(positive.hash(), negative.hash());

    // NaN is unequal to itself, and a rectangle holding one follows that rule.
    const ReaderAnnotationRect nan{std::numeric_limits<double>::quiet_NaN(), 1, 2, 3};
    EXPECT_NE(nan, nan);
    EXPECT_NE(positive, (ReaderAnnotationRect{0, 1, 2, 4}));

    const ReaderAnnotationRect rect{72, 100.5, 10, 12};
    const Json encoded = rect.toJson();
    EXPECT_EQ(encoded, (Json{{"x", 72.0}, {"y", 100.5}, {"width", 10.0}, {"height", 12.0}}));
    EXPECT_EQ(ReaderAnnotationRect::fromJson(encoded), rect);
    // Integers in the text decode as numbers too.
    EXPECT_EQ(ReaderAnnotationRect::fromJson(Json::parse(R"({"height":12,"width":10,"y":100.5,"x":72})")), rect);
    Json missing = encoded;
    missing.erase("height");
    EXPECT_THROW(ReaderAnnotationRect::fromJson(missing), DecodingError);
}

TEST(ReaderAnnotation, SelectedTextAbsentDiffersFromEmpty)
{
    const ReaderAnnotation absent = sampleAnnotation();
    const Json absentEncoded = absent.toJson();
    EXPECT_FALSE(absentEncoded.contains("selectedText"));
    // The annotation has ten fields, and the absent selectedText leaves nine keys.
    EXPECT_EQ(absentEncoded.size(), 9u);
    EXPECT_EQ(ReaderAnnotation::fromJson(absentEncoded), absent);

    ReaderAnnotation empty = absent;
    // A null QString inside the optional still counts as present. It has to be written as an empty
    // string, because a JSON null would be read back as absent.
    empty.selectedText = QString();
    const Json emptyEncoded = empty.toJson();
    ASSERT_TRUE(emptyEncoded.contains("selectedText"));
    const ReaderAnnotation decoded = ReaderAnnotation::fromJson(emptyEncoded);
    ASSERT_TRUE(decoded.selectedText);
    EXPECT_TRUE(decoded.selectedText->isEmpty());
    EXPECT_EQ(decoded, empty);
    EXPECT_NE(absent, empty);
    EXPECT_NE(absent.hash(), empty.hash());

    // An explicit null means the same as a missing key.
    Json nullText = emptyEncoded;
    nullText["selectedText"] = nullptr;
    EXPECT_EQ(ReaderAnnotation::fromJson(nullText), absent);
}

TEST(ReaderAnnotation, RectangleOrderMatters)
{
    const ReaderAnnotation annotation = sampleAnnotation();
    ReaderAnnotation reversed = annotation;
    std::reverse(reversed.rects.begin(), reversed.rects.end());
    EXPECT_NE(annotation, reversed);

    ReaderAnnotation none = annotation;
    none.rects.clear();
    // An empty list is written as [] and not left out, so the rects key is there even without
    // rectangles.
    EXPECT_EQ(none.toJson()["rects"], Json::array());
    EXPECT_EQ(ReaderAnnotation::fromJson(none.toJson()), none);
}

TEST(ReaderAnnotation, DecodingFailsAsAWhole)
{
    const Json good = sampleAnnotation().toJson();
    // Works on a copy of the good JSON, so each entry below has a single fault and the throw can
    // be put down to it.
    const auto with = [&](const char* key, Json value) {
        Json changed = good;
        changed[key] = std::move(value);
        return changed;
    };
    Json missingNote = good;
    missingNote.erase("note");
    Json badRect = good;
    // Damages the second rectangle, which shows that a fault deep inside the list fails the
    // annotation instead of dropping one rectangle.
    badRect["rects"][1].erase("width");
    // The book id in braces is otherwise a well-formed UUID, so this entry shows that the bare
    // form alone is accepted.
    const std::pair<const char*, Json> bad[] = {
        {"kind title", with("kind", "Strikethrough")},
        {"colour capitalised", with("color", "Red")},
        {"rects not a list", with("rects", Json::object())},
        {"a rectangle without width", badRect},
        {"missing note", missingNote},
        {"bad book id", with("bookID", "{0F8FAD5B-D9CB-469F-A165-70867728950E}")},
        {"page as text", with("pageIndex", "4")},
    };
    for (const auto& [label, json] : bad)
        EXPECT_THROW(ReaderAnnotation::fromJson(json), DecodingError) << label;
}
