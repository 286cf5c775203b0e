#include "AnnotationNoteEditor.h"

namespace qf {

AnnotationNoteEditor::AnnotationNoteEditor(const QString& storedNote, Schedule schedule, Save save)
    : m_state(std::make_shared<State>(State{storedNote, storedNote, {}, false, std::move(save)}))
    , m_schedule(std::move(schedule))
{
}

void AnnotationNoteEditor::write(State& state, const QString& text)
{
    state.lastSaved = text.trimmed();
    state.saved = true;
    if (state.save)
        state.save(text);
}

void AnnotationNoteEditor::edit(const QString& text)
{
    if (text == m_state->text)
        return;
    m_state->text = text;
    if (text == m_state->stored)
        return;
    // Each edit waits on its own; only the one whose text is still the field's saves.
    std::shared_ptr<State> keep = m_state;
    m_schedule([keep, text] {
        if (keep->text == text)
            write(*keep, text);
    });
}

void AnnotationNoteEditor::submit()
{
    write(*m_state, m_state->text);
}

bool AnnotationNoteEditor::storedNoteChanged(const QString& stored)
{
    if (stored == m_state->stored)
        return false;
    m_state->stored = stored;
    // The echo of this field's own save keeps the text as typed.
    if (m_state->saved && stored == m_state->lastSaved)
        return false;
    if (m_state->text == stored)
        return false;
    m_state->text = stored;
    return true;
}

}  // namespace qf
