#pragma once

#include "platform/core/AboutInfo.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;

namespace qf {

// The running application's icon, stretched to the widget's size with smooth scaling. Shows
// nothing while the application has no icon. Decorative: hidden from assistive technology.
class AppIconImage : public QWidget {
    Q_OBJECT

public:
    explicit AppIconImage(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The label of a collapsible group: a chevron that turns from pointing right (collapsed) to
// pointing down (expanded), and the title. Checked means expanded.
class DisclosureButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit DisclosureButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The chevron's turn in degrees: 0 collapsed, 90 expanded (between while it turns).
    qreal chevronAngle() const { return m_angle; }

    static constexpr int chevronSize = 12;
    static constexpr int turnDuration = 200;  // milliseconds

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    qreal m_angle = 0;
    QVariantAnimation* m_turn;
};

// One link row of the About page: symbol, title, a flexible gap and an outward arrow; a click
// anywhere in the row opens the link.
class AboutLinkRow : public QAbstractButton {
    Q_OBJECT

public:
    AboutLinkRow(const AboutLink& link, QWidget* parent = nullptr);
    const AboutLink& link() const { return m_link; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AboutLink m_link;
};

// The About page: the application's icon, name, version and tagline, its web links and the
// acknowledgements of the components it uses, each with its licence notice collapsed at first.
class AboutView : public QScrollArea {
    Q_OBJECT

public:
    using OpenURL = std::function<void(const QUrl&)>;

    // The version shown is the running application's.
    AboutView(AboutInfo info, bool appStore, QWidget* parent = nullptr);
    AboutView(AboutInfo info, bool appStore, const AppBundle& bundle, QWidget* parent = nullptr);

    const AboutInfo& info() const { return m_info; }
    bool appStore() const { return m_appStore; }

    // How links are opened; by default with the desktop's web browser.
    void setOpenURL(OpenURL openURL) { m_openURL = std::move(openURL); }

    // "Opens <host> in your browser", with the link's title when its address has no host.
    static QString linkAccessibilityHint(const AboutLink& link);

    QLabel* nameLabel() const { return m_name; }
    QLabel* versionLabel() const { return m_version; }
    QLabel* taglineLabel() const { return m_tagline; }
    // Empty when the section is left out.
    QList<AboutLinkRow*> linkRows() const;
    QList<DisclosureButton*> acknowledgementToggles() const;
    QWidget* linksSection() const { return m_linksSection; }
    QWidget* acknowledgementsSection() const { return m_acknowledgementsSection; }

private:
    void build(const AppBundle& bundle);

    AboutInfo m_info;
    bool m_appStore;
    OpenURL m_openURL;
    QLabel* m_name = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_tagline = nullptr;
    QWidget* m_linksSection = nullptr;
    QWidget* m_acknowledgementsSection = nullptr;
};

}  // namespace qf
