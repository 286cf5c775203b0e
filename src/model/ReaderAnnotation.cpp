/*
 * Converts page annotations and their rectangles to JSON and back, hashes them and names their
 * kinds. An annotation hands each entry of "rects" to the rectangle's own toJson and fromJson, and
 * writes its other fields itself. Each toJson uses the same keys as its fromJson, so a renamed or
 * added key has to change on both sides, and data already stored keeps the old form.
 */
#include "ReaderAnnotation.h"

#include "Json.h"

#include "Hash.h"

namespace qf {

QString title(ReaderAnnotationKind kind)
{
    switch (kind) {
    case ReaderAnnotationKind::highlight:
        return QStringLiteral("Highlight");
    case ReaderAnnotationKind::underline:
        return QStringLiteral("Underline");
    case ReaderAnnotationKind::strikeOut:
        return QStringLiteral("Strikethrough");
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast; it yields
    // a null string.
    return {};
}

std::size_t ReaderAnnotationRect::hash() const
{
    return Hasher().add(x).add(y).add(width).add(height).result();
}

Json ReaderAnnotationRect::toJson() const
{
    Json object = Json::object();
    object["x"] = x;
    object["y"] = y;
    object["width"] = width;
    object["height"] = height;
    return object;
}

ReaderAnnotationRect ReaderAnnotationRect::fromJson(const Json& json)
{
    using namespace json;
    ensureObject(json);
    return ReaderAnnotationRect{
        .x = toDouble(require(json, "x"), "x"),
        .y = toDouble(require(json, "y"), "y"),
        .width = toDouble(require(json, "width"), "width"),
        .height = toDouble(require(json, "height"), "height"),
    };
}

std::size_t ReaderAnnotation::hash() const
{
    // Covers the same ten fields as the defaulted equality. A field that equality ignores must
    // stay out, or equal annotations could hash differently.
    return Hasher()
        .add(id)
        .add(bookID)
        .add(pageIndex)
        .add(kind)
        .add(color)
        .add(rects)
        .add(selectedText)
        .add(note)
        .add(createdAt)
        .add(updatedAt)
        .result();
}

Json ReaderAnnotation::toJson() const
{
    // Created as an array up front, so that an annotation without rectangles still writes a list,
    // which fromJson insists on.
    Json rectList = Json::array();
    for (const ReaderAnnotationRect& rect : rects)
        rectList.push_back(rect.toJson());
    Json object = Json::object();
    object["id"] = json::fromUuid(id);
    object["bookID"] = json::fromUuid(bookID);
    object["pageIndex"] = pageIndex;
    object["kind"] = json::fromEnum(kind);
    // Stored as chosen, not as shown: an underline holding yellow writes "yellow", although
    // effectiveColor gives red for it.
    object["color"] = json::fromEnum(color);
    object["rects"] = std::move(rectList);
    json::putOptional(object, "selectedText", selectedText, json::fromText);
    object["note"] = json::fromText(note);
    object["createdAt"] = createdAt;
    object["updatedAt"] = updatedAt;
    return object;
}

ReaderAnnotation ReaderAnnotation::fromJson(const Json& json)
{
    using namespace json;
    ensureObject(json);
    const Json& rectList = require(json, "rects");
    // An empty list passes and gives an annotation without rectangles.
    if (!rectList.is_array())
        throw DecodingError("expected a list for \"rects\"");
    std::vector<ReaderAnnotationRect> rects;
    rects.reserve(rectList.size());
    for (const Json& rect : rectList)
        rects.push_back(ReaderAnnotationRect::fromJson(rect));
    // The rectangles are already decoded at this point, so a bad rectangle is reported ahead of a
    // bad id.
    return ReaderAnnotation{
        .id = toUuid(require(json, "id"), "id"),
        .bookID = toUuid(require(json, "bookID"), "bookID"),
        .pageIndex = toInt64(require(json, "pageIndex"), "pageIndex"),
        .kind = toEnum<ReaderAnnotationKind>(require(json, "kind"), "kind"),
        .color = toEnum<ReaderAnnotationColor>(require(json, "color"), "color"),
        .rects = std::move(rects),
        .selectedText = optional(json, "selectedText", toText),
        .note = toText(require(json, "note"), "note"),
        .createdAt = toDouble(require(json, "createdAt"), "createdAt"),
        .updatedAt = toDouble(require(json, "updatedAt"), "updatedAt"),
    };
}

}  // namespace qf
