#pragma once

#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"
#include "model/Uuid.h"

#include <variant>

namespace qf {

// A bookmark or an annotation handed to the item editor: to add (isNew) or to edit. A new
// record already has its identifier, page and (for an annotation) rectangles and text.
class ReaderItemEditorDraft {
public:
    static ReaderItemEditorDraft bookmark(PageBookmark record, bool isNew)
    {
        return ReaderItemEditorDraft(std::move(record), isNew);
    }
    static ReaderItemEditorDraft annotation(ReaderAnnotation record, bool isNew)
    {
        return ReaderItemEditorDraft(std::move(record), isNew);
    }

    bool isBookmark() const { return std::holds_alternative<PageBookmark>(m_record); }
    bool isAnnotation() const { return std::holds_alternative<ReaderAnnotation>(m_record); }
    // The carried record; null for the other case.
    const PageBookmark* bookmarkRecord() const { return std::get_if<PageBookmark>(&m_record); }
    const ReaderAnnotation* annotationRecord() const { return std::get_if<ReaderAnnotation>(&m_record); }
    bool isNew() const { return m_isNew; }
    // The record's identifier; the reader screen keys its sheet by it.
    Uuid id() const
    {
        return std::visit([](const auto& record) { return record.id; }, m_record);
    }

    bool operator==(const ReaderItemEditorDraft&) const = default;

private:
    template <typename Record>
    ReaderItemEditorDraft(Record record, bool isNew) : m_record(std::move(record)), m_isNew(isNew)
    {
    }

    std::variant<PageBookmark, ReaderAnnotation> m_record;
    bool m_isNew = false;
};

}  // namespace qf
