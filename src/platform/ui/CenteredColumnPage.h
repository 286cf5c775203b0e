#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace qf {

// A page whose content is one column centred in the view: the column is at most `maxWidth`
// wide and as tall as its content needs; a short page sits in the middle of the view, a page
// taller than the view scrolls instead of squeezing what it holds.
class CenteredColumnPage : public QScrollArea {
    Q_OBJECT

public:
    explicit CenteredColumnPage(int maxWidth, QWidget* parent = nullptr);

    // Where the content goes; widgets added here are the column's children.
    QWidget* column() const { return m_column; }
    QVBoxLayout* columnLayout() const { return m_columnLayout; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int margin = 40;
    static constexpr int narrowest = 200;

    int m_maxWidth;
    QWidget* m_page;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
};

}  // namespace qf
