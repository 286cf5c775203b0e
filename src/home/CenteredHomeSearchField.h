#pragma once

#include <QLineEdit>

namespace qf {

// The home's search field: every edit is handed on at once, and a text set from outside is
// copied in only when it differs, so the insertion point stays put while typing.
class CenteredHomeSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit CenteredHomeSearchField(QWidget* parent = nullptr);
    // The bound text changed elsewhere.
    void update(const QString& text);

signals:
    void textEditedByUser(const QString& text);

protected:
    // No focus ring when the field is clicked into; reached with the keyboard (Tab), it shows
    // the ring, since its placeholder would otherwise hide where the focus went.
    void initStyleOption(QStyleOptionFrame* option) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_keyboardFocus = false;
};

}  // namespace qf
