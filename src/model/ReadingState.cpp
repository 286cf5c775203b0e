/*
 * Names the display modes and gives reading states and page bookmarks their construction, hashing
 * and JSON form. Both types encode and decode with matching keys, and their optional fields go
 * through putOptional and optional while the others are required. A field added to either type
 * therefore needs a place in its hash, toJson and fromJson together.
 */
#include "ReadingState.h"

#include "Json.h"

#include "Hash.h"

namespace qf {

QString title(ReaderDisplayMode mode)
{
    switch (mode) {
    case ReaderDisplayMode::continuousScroll:
        return QStringLiteral("Continuous Scroll");
    case ReaderDisplayMode::singlePage:
        return QStringLiteral("Single Page");
    case ReaderDisplayMode::twoPages:
        return QStringLiteral("Two Pages");
    }
    return {};
}

ReadingState::ReadingState(const Uuid& bookID, std::int64_t pageIndex, std::optional<double> scrollPosition,
                           std::optional<double> zoomScale, ReaderDisplayMode displayMode, Date updatedAt)
    : bookID(bookID), pageIndex(pageIndex), scrollPosition(scrollPosition), zoomScale(zoomScale),
      displayMode(displayMode), updatedAt(updatedAt)
{
}

// The clock is read at each construction and updatedAt takes part in equality, so two starting
// states of one book can compare unequal.
ReadingState::ReadingState(const Uuid& bookID)
    : ReadingState(bookID, 0, std::nullopt, std::nullopt, ReaderDisplayMode::continuousScroll, currentDate())
{
}

std::size_t ReadingState::hash() const
{
    // All six fields count, as in the defaulted equality: a state that differs only in updatedAt
    // is a different key.
    return Hasher()
        .add(bookID)
        .add(pageIndex)
        .add(scrollPosition)
        .add(zoomScale)
        .add(displayMode)
        .add(updatedAt)
        .result();
}

Json ReadingState::toJson() const
{
    // putOptional takes a function that turns the held value into JSON; a plain number needs no
    // more than this wrapping.
    const auto number = [](double value) { return Json(value); };
    Json object = Json::object();
    object["bookID"] = json::fromUuid(bookID);
    object["pageIndex"] = pageIndex;
    json::putOptional(object, "scrollPosition", scrollPosition, number);
    json::putOptional(object, "zoomScale", zoomScale, number);
    object["displayMode"] = json::fromEnum(displayMode);
    object["updatedAt"] = updatedAt;
    return object;
}

ReadingState ReadingState::fromJson(const Json& json)
{
    using namespace json;
    ensureObject(json);
    // These arguments are positional and must follow the constructor's order. scrollPosition and
    // zoomScale have the same type, so swapping them would still compile. C++ does not fix the
    // order in which arguments are evaluated, so with several bad fields it is open which one is
    // reported.
    return ReadingState(toUuid(require(json, "bookID"), "bookID"), toInt64(require(json, "pageIndex"), "pageIndex"),
                        optional(json, "scrollPosition", toDouble), optional(json, "zoomScale", toDouble),
                        toEnum<ReaderDisplayMode>(require(json, "displayMode"), "displayMode"),
                        toDouble(require(json, "updatedAt"), "updatedAt"));
}

std::size_t PageBookmark::hash() const
{
    // Here title is the bookmark's own optional member, which hides the free function of that
    // name.
    return Hasher().add(id).add(bookID).add(pageIndex).add(title).add(note).add(createdAt).result();
}

Json PageBookmark::toJson() const
{
    Json object = Json::object();
    object["id"] = json::fromUuid(id);
    object["bookID"] = json::fromUuid(bookID);
    object["pageIndex"] = pageIndex;
    json::putOptional(object, "title", title, json::fromText);
    // Written even when empty, because fromJson requires the key; only title may be absent.
    object["note"] = json::fromText(note);
    object["createdAt"] = createdAt;
    return object;
}

PageBookmark PageBookmark::fromJson(const Json& json)
{
    using namespace json;
    ensureObject(json);
    // Designated initialisers must keep the order in which the members are declared, and they are
    // evaluated in that order, so id is decoded first.
    return PageBookmark{
        .id = toUuid(require(json, "id"), "id"),
        .bookID = toUuid(require(json, "bookID"), "bookID"),
        .pageIndex = toInt64(require(json, "pageIndex"), "pageIndex"),
        .title = optional(json, "title", toText),
        .note = toText(require(json, "note"), "note"),
        .createdAt = toDouble(require(json, "createdAt"), "createdAt"),
    };
}

}  // namespace qf
