#pragma once

#include "model/Uuid.h"
#include "reader/surface/ReaderScheduler.h"

#include <QLineEdit>

#include <functional>
#include <memory>
#include <optional>

namespace qf {

// The reader's search box. Every edit goes to the text binding at once (the search itself
// runs off the main thread, so typing never waits for it); Return asks for the next match
// and Shift-Return for the previous one; a new focus request takes the keyboard focus once (the
// request standing at the field's first update is an old one and takes nothing).
class PDFSearchField : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(bool chosenByUser READ isChosenByUser)

public:
    explicit PDFSearchField(QWidget* parent = nullptr,
                            std::shared_ptr<ReaderScheduler> scheduler = ReaderScheduler::mainThread());

    // The bridge's update: the bound text and the reader's current focus request.
    void update(const QString& text, const Uuid& focusRequest);

    std::function<void(const QString&)> onTextChange;
    // Told one turn of the event loop after the focus changed, and once when the field is shown.
    std::function<void(bool)> onFocusChange;
    std::function<void()> onNext;
    std::function<void()> onPrevious;

    const std::optional<Uuid>& honouredFocusRequest() const { return m_focusRequest; }
    // Whether the user put the focus here (a click, Find, typing) rather than the focus
    // chain; only then does the field keep it when the page asks for it.
    bool isChosenByUser() const { return hasFocus() && m_chosen; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void reportFocus(bool focused);

    std::shared_ptr<ReaderScheduler> m_scheduler;
    std::optional<Uuid> m_focusRequest;
    bool m_chosen = false;
};

}  // namespace qf
