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
    // No focus ring: the field draws as it does without focus.
    void initStyleOption(QStyleOptionFrame* option) const override;
};

}  // namespace qf
