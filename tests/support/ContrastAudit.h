#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <string>
#include <vector>

class QAbstractButton;
class QAbstractItemView;
class QComboBox;
class QMenu;
class QMenuBar;
class QWidget;

namespace qf::test {

// Walks what a screen shows and records every text whose contrast with what is behind it is
// under 4.5:1 (3:1 for large text and for icons), every chosen one of several buttons whose face
// differs from the others' by less than 3:1, every check box or radio button whose outline stands
// out from what lies around it by less than 3:1 (ticked or not), every selected row of a painted
// list (found through its accessible items), of an item view (its model's selected rows where
// the view shows them), of a combo box's opened pop-up or of a menu (each row as the current
// one), and every open menu bar title, whose strongest or faintest text reads on its fill by less
// than 4.5:1 (past a leading picture), selected text in every field and selectable label (its
// palette's pair, and its pixels with all its text selected), and every widget or menu whose
// palette is not the light or dark of its window, the title on every fallback cover of a painted
// list (a tile in a shade of one of its five colours), a field's placeholder (the field drawn with
// and without it), and the icon of a menu's current row on its fill. Windows are grabbed as they
// paint; menus are painted without being opened.
// Add a screen by handing its windows and menus to one audit.
class ContrastAudit {
public:
    struct Finding {
        QString where;  // object path, e.g. "main/readerView/QLabel 'Page 1'"
        QString what;   // "text", "icon" or "palette"
        double ratio = 0;
        double required = 0;
    };

    static constexpr double textRatio = 4.5;
    static constexpr double largeTextRatio = 3.0;
    static constexpr double iconRatio = 3.0;
    // The face of the chosen one of several buttons against the faces of the others.
    static constexpr double stateRatio = 3.0;
    // A control's outline against what lies around it.
    static constexpr double outlineRatio = 3.0;

    // Every visible widget of a window (a top-level widget) and its item views' visible rows.
    void auditWindow(QWidget* window, const QString& label = {});
    // A menu and its submenus, as they would open over `owner`'s window, each row also as the
    // current one.
    void auditMenu(QMenu* menu, const QWidget* owner, const QString& label = {});
    // A menu bar's titles as they show while their menu is open, and their menus.
    void auditMenuBar(QMenuBar* bar, const QString& label = {});

    const std::vector<Finding>& findings() const { return m_findings; }
    int checkedTexts() const { return m_texts; }
    int checkedIcons() const { return m_icons; }
    int checkedStates() const { return m_states; }
    int checkedOutlines() const { return m_outlines; }
    int checkedSelectedRows() const { return m_selectedRows; }
    int checkedPopUps() const { return m_popUps; }
    // Fields and selectable labels whose selected text was measured in pixels.
    int checkedSelectedTexts() const { return m_selectedTexts; }
    // Fallback covers whose title was measured on its tile.
    int checkedTiles() const { return m_tiles; }
    // Empty fields whose placeholder was measured.
    int checkedPlaceholders() const { return m_placeholders; }
    // Icons of a menu's current row, measured on its fill.
    int checkedCurrentRowIcons() const { return m_currentRowIcons; }
    // One line per finding, for a test's failure message.
    std::string report() const;

    // The colour that covers most of an area (less a part of it), and the pixel in it farthest in contrast from that
    // colour (the ink of text or an icon drawn on it); `found` is false when nothing stands out.
    static QColor dominantColor(const QImage& image, const QRect& area, const QRect& except = {});
    static QColor strongestInk(const QImage& image, const QRect& area, const QColor& background, bool* found);
    // The contrast of the faintest mark (a letter or figure) drawn on a fill, by its strongest
    // pixel; 21 when there is none.
    static double weakestMark(const QImage& image, const QRect& area, const QColor& fill, QColor* ink = nullptr);

private:
    void auditWidget(QWidget* widget, const QImage& shot, QWidget* window, const QString& path);
    void checkText(const QString& where, const QColor& ink, const QColor& background, const QFont& font);
    void checkInk(const QString& where, const QImage& image, const QRect& area, double required, const char* what);
    void checkPalette(const QString& where, const QWidget* widget, const QWidget* window);
    void checkChosenState(const QString& where, QAbstractButton* button, const QImage& shot, QWidget* window);
    void checkIndicatorOutline(const QString& where, QAbstractButton* button, const QImage& shot, QWidget* window);
    void checkSelectedRows(const QString& where, QWidget* widget, const QImage& shot, QWidget* window);
    // The visible rows of an item view: text and icons, a selected row's ink on its fill.
    void checkItemViewRows(const QString& path, QAbstractItemView* view, const QImage& shot, QWidget* window);
    // The ink of a selected row on its fill, within an area of the window's shot: its strongest
    // and its faintest text.
    void checkSelectedRow(const QString& where, const QImage& shot, const QRect& area);
    // Selected text in a field or a selectable label, which the widget draws itself with its
    // palette's highlight: the pair in both of its groups, and, with text to select, the pixels
    // of all of it selected (the selection the user had is put back).
    void checkTextSelection(const QString& where, QWidget* widget);
    // A combo box's pop-up, opened: its rows and its current row.
    void checkComboPopUp(const QString& where, QComboBox* combo);
    // The fallback covers among the items of a painted list: the title on the tile.
    void checkFallbackTiles(const QString& where, QWidget* widget, const QImage& shot, QWidget* window);
    // An empty field's placeholder: the window grabbed without it and with it, the strongest
    // pixel it changed against what that pixel was.
    void checkPlaceholder(const QString& where, QWidget* field, QWidget* window);

    std::vector<Finding> m_findings;
    int m_texts = 0;
    int m_icons = 0;
    int m_states = 0;
    int m_outlines = 0;
    int m_selectedRows = 0;
    int m_popUps = 0;
    int m_selectedTexts = 0;
    int m_tiles = 0;
    int m_placeholders = 0;
    int m_currentRowIcons = 0;
};

}  // namespace qf::test
