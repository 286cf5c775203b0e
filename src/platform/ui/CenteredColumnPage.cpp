#include "platform/ui/CenteredColumnPage.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qf {

CenteredColumnPage::CenteredColumnPage(int maxWidth, QWidget* parent)
    : QScrollArea(parent)
    , m_maxWidth(maxWidth)
{
    setFrameShape(QFrame::NoFrame);
    // The page's controls take the focus; the page itself would be a Tab stop that shows nothing.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    m_page = new QWidget;
    m_page->setAutoFillBackground(false);
    auto* page = new QVBoxLayout(m_page);
    page->setContentsMargins(margin, margin, margin, margin);
    page->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The column's width is set on resize, so the wrapping texts in it are measured at the
    // width they really get and the page asks for the height they need there.
    m_column = new QWidget(m_page);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_column->setFixedWidth(m_maxWidth);
    row->addWidget(m_column);
    row->addStretch(1);
    page->addLayout(row);
    page->addStretch(1);
    setWidget(m_page);
}

void CenteredColumnPage::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    m_column->setFixedWidth(std::clamp(viewport()->width() - 2 * margin, narrowest, m_maxWidth));
    // At least as tall as the view, so a short page sits in the middle.
    m_page->setMinimumHeight(viewport()->height());
}

}  // namespace qf
