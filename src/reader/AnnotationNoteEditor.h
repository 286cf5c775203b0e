#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace qf {

// The note field of one annotation in the highlights list. Edits save themselves once the text
// has rested for half a second, Return saves at once. The field follows the stored note when it
// changes elsewhere (the item editor, another window), so text it showed before can never be
// written over a newer note.
class AnnotationNoteEditor {
public:
    static constexpr int quietPeriodMs = 500;

    // Runs the action after the quiet period; it may run after the editor has gone.
    using Schedule = std::function<void(std::function<void()> action)>;
    using Save = std::function<void(const QString& note)>;

    AnnotationNoteEditor(const QString& storedNote, Schedule schedule, Save save);

    const QString& text() const { return m_state->text; }

    // The user changed the field's text.
    void edit(const QString& text);
    // The user pressed Return.
    void submit();
    // The annotation's stored note is now `stored`. Answers whether the field's text changed.
    bool storedNoteChanged(const QString& stored);

private:
    struct State {
        QString text;
        QString stored;
        QString lastSaved;  // trimmed, as the store keeps it
        bool saved = false;
        Save save;
    };
    static void write(State& state, const QString& text);

    std::shared_ptr<State> m_state;
    Schedule m_schedule;
};

}  // namespace qf
