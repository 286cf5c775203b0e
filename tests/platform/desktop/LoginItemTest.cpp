/*
 * Checks launch at login from the text of a desktop entry up to the checkbox that switches it. The
 * first tests quote and parse Exec lines without touching the disk, and the AutostartTest cases
 * let XdgAutostartEntry read and write a real file in a temporary folder. The last ones put
 * ApprovalService in its place to reach the approval state. LoginItem owns the service and
 * LaunchAtLoginToggle shows the item, so a click runs down through the item to the service and the
 * outcome comes back up as a check mark and a message.
 */
#include "platform/core/DesktopOpener.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/LoginItem.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace qf;

namespace {

// Two layers of escaping are tested, first the quoting of one argument and then the escaping of
// the whole value. The single backslash in x\y becomes two when the argument is quoted and four
// when the line is stored as a value.
TEST(DesktopEntry, ExecArgumentsAreQuotedOnlyWhenNeeded)
{
    // A space or an apostrophe only calls for quotes, while a double quote, dollar sign, backquote
    // or backslash also gets a backslash inside them. A percent sign is doubled without quotes,
    // since it starts a field code in Exec. An empty argument needs its quotes, or it would vanish
    // from the line.
    const std::pair<QString, QString> cases[] = {
        {"/usr/bin/quirefold", "/usr/bin/quirefold"},
        {"/opt/My Apps/quirefold", "\"/opt/My Apps/quirefold\""},
        {"a\"b$c`d\\e", "\"a\\\"b\\$c\\`d\\\\e\""},
        {"it's", "\"it's\""},
        {"50%", "50%%"},
        {"", "\"\""},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(DesktopEntry::quoteExecArgument(argument), quoted) << argument.toStdString();
    // As a string value the backslashes are doubled once more.
    EXPECT_EQ(DesktopEntry::escapeValue(DesktopEntry::execCommandLine({"/a b/q", "x\\y"})),
              QStringLiteral("\"/a b/q\" \"x\\\\\\\\y\""));
}

// The way back must undo the two layers in reverse order, first the value's escapes and then the
// quotes of the arguments.
TEST(DesktopEntry, ExecLinesReadBackToTheSameArguments)
{
    const QList<QStringList> commands = {
        {"/usr/bin/quirefold"},
        {"/home/me/My Apps/quire fold", "--flag=1", "50%", ""},
        {"/tmp/we\"ird$`\\name", "tab\there", "new\nline"},
    };
    for (const QStringList& command : commands) {
        const QString written = DesktopEntry::escapeValue(DesktopEntry::execCommandLine(command));
        // A desktop entry holds one key on each line, so a raw line break inside an argument would
        // cut the value short.
        EXPECT_FALSE(written.contains(u'\n'));
        EXPECT_EQ(DesktopEntry::parseExecCommandLine(DesktopEntry::unescapeValue(written)), command)
            << written.toStdString();
    }
    // Field codes such as %U are dropped, because they are places for files or URLs and not
    // arguments.
    EXPECT_EQ(DesktopEntry::parseExecCommandLine("quirefold %U"), QStringList{"quirefold"});
    // A quote that is never closed makes the whole line unreadable, so no partial argument list
    // comes back.
    EXPECT_EQ(DesktopEntry::parseExecCommandLine("\"/opt/q"), std::nullopt);
    // Known escapes turn into a space, a tab and a backslash, while the unknown \q keeps its
    // backslash.
    EXPECT_EQ(DesktopEntry::unescapeValue("\\sa\\tb\\\\c\\q"), QStringLiteral(" a\tb\\c\\q"));
}

// Points XDG_CONFIG_HOME at a temporary folder for the test's duration.
class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("XDG_CONFIG_HOME");
        // qgetenv gives an empty array both for an unset variable and for an empty one, so this
        // flag tells TearDown whether to restore the value or remove the variable.
        m_hadValue = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    }
    void TearDown() override
    {
        if (m_hadValue)
            qputenv("XDG_CONFIG_HOME", m_saved);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    QString folder() const { return m_config.path() + "/autostart"; }
    QString entryPath() const { return folder() + "/quirefold-test.desktop"; }
    // The default program is the running test binary. It exists on disk, so an entry naming it
    // counts as enabled and not as notFound.
    std::unique_ptr<XdgAutostartEntry> entry(const QString& program = QCoreApplication::applicationFilePath()) const
    {
        return std::make_unique<XdgAutostartEntry>("quirefold-test.desktop", "Quirefold", QStringList{program});
    }
    // Opening with WriteOnly truncates the file, so each call replaces the entry from the call
    // before. The file is closed when the function returns, which lets status() read the full
    // contents right after.
    void writeEntry(const QByteArray& contents) const
    {
        QDir().mkpath(folder());
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QTemporaryDir m_config;
    QByteArray m_saved;
    bool m_hadValue = false;
};

TEST_F(AutostartTest, RegisteringWritesTheEntryAndUnregisteringRemovesIt)
{
    auto autostart = entry();
    EXPECT_EQ(XdgAutostartEntry::autostartFolder(), folder());
    EXPECT_EQ(autostart->status(), LoginItemStatus::notRegistered);
    // An empty optional means success, and a text would be the error. The autostart folder doesn't
    // exist yet at this point, so registering has to make it as well.
    EXPECT_EQ(autostart->registerItem(), std::nullopt);
    ASSERT_TRUE(QFile::exists(entryPath()));
    QFile file(entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_TRUE(contents.startsWith("[Desktop Entry]\nType=Application\nName=Quirefold\nExec="));
    EXPECT_EQ(autostart->status(), LoginItemStatus::enabled);

    EXPECT_EQ(autostart->unregisterItem(), std::nullopt);
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_EQ(autostart->status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(autostart->unregisterItem(), std::nullopt);  // nothing left to remove
}

TEST_F(AutostartTest, HiddenEntriesAreDisabledAndMissingProgramsNotFound)
{
    auto autostart = entry();
    // The program exists here and in the next entry, so it is the Hidden key, and then the GNOME
    // key, that turns the entry off.
    writeEntry("[Desktop Entry]\nType=Application\nExec=/bin/sh\nHidden=true\n");
    EXPECT_EQ(autostart->status(), LoginItemStatus::notRegistered);
    writeEntry("[Desktop Entry]\nExec=sh\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_EQ(autostart->status(), LoginItemStatus::notRegistered);
    // A bare command name without a folder is found too, and the arguments after it play no part
    // in the check.
    writeEntry("[Desktop Entry]\nExec=sh -c true\n");
    EXPECT_EQ(autostart->status(), LoginItemStatus::enabled);
    // The quotes keep the path with its space together as one program, and that program doesn't
    // exist.
    writeEntry("[Desktop Entry]\nExec=\"/nowhere/quire fold\"\n");
    EXPECT_EQ(autostart->status(), LoginItemStatus::notFound);
    // An Exec key counts only under the Desktop Entry group, so this file names no program at all.
    writeEntry("[Other Group]\nExec=/bin/sh\n");
    EXPECT_EQ(autostart->status(), LoginItemStatus::notFound);

    // Switching it on writes a working entry again.
    LoginItem item("Quirefold", std::move(autostart));
    EXPECT_EQ(item.status(), LoginItemStatus::notFound);
    // The file left by the last step names no usable program. Registering overwrites it with one
    // that names the test binary, which moves the status from notFound to enabled.
    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled());
}

TEST_F(AutostartTest, UnwritableFolderIsReportedAndTheSwitchSpringsBack)
{
    // A file where the autostart folder should be: no folder can be made there, even as root.
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LoginItem item("Quirefold", entry());
    LaunchAtLoginToggle toggle(&item);
    EXPECT_EQ(toggle.toggle()->text(), QStringLiteral("Launch at login"));
    EXPECT_TRUE(toggle.messageLabel()->isHidden());

    // The click asks the item to register, the service fails to make the folder, and the toggle
    // reads the unchanged status back. That is why the box ends up unchecked although the click
    // had checked it.
    toggle.toggle()->click();
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(toggle.toggle()->isChecked());
    ASSERT_TRUE(item.message().has_value());
    // The item puts its own opening words before the error text that the service returned.
    EXPECT_EQ(*item.message(),
              QStringLiteral("Couldn't change Launch at Login: The autostart folder “%1” can't be created.").arg(folder()));
    EXPECT_FALSE(toggle.messageLabel()->isHidden());
    EXPECT_EQ(toggle.messageLabel()->text(), *item.message());
    // The approval colour is kept for the approval state, so a plain failure must not use it.
    EXPECT_NE(toggle.messageLabel()->palette().color(QPalette::WindowText), LaunchAtLoginToggle::approvalColor());
    // The secondary colour is the text colour at 0.55, in a dark palette too (whose placeholder
    // colour may be left dark).
    QPalette dark = toggle.palette();
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    // The message is already on screen when the palette changes, so its colour has to be worked
    // out again from the new palette and not only when a message appears.
    toggle.setPalette(dark);
    const QColor secondary = toggle.messageLabel()->palette().color(QPalette::WindowText);
    // rgb() leaves out the alpha, so the colour and its opacity are checked apart. An alpha
    // rounded to 140 of 255 gives 0.549, which is within the tolerance.
    EXPECT_EQ(secondary.rgb(), QColor(0xEE, 0xEE, 0xEE).rgb());
    EXPECT_NEAR(secondary.alphaF(), 0.55, 0.005);
    EXPECT_TRUE(toggle.openLoginItemsButton()->isHidden());

    // Once the folder can be made, a successful change clears the message.
    ASSERT_TRUE(QFile::remove(folder()));
    // The box had sprung back to off, so this second click asks for registration again and not for
    // removal.
    toggle.toggle()->click();
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(toggle.toggle()->isChecked());
    EXPECT_EQ(item.message(), std::nullopt);
    EXPECT_TRUE(toggle.messageLabel()->isHidden());
}

// A service that asks for the user's approval, as some systems do.
class ApprovalService : public LoginItemService {
public:
    LoginItemStatus status() const override { return current; }
    // Registering succeeds without an error and still doesn't enable the item. The caller has to
    // read status() afterwards to learn that approval is missing.
    std::optional<QString> registerItem() override
    {
        current = LoginItemStatus::requiresApproval;
        return std::nullopt;
    }
    std::optional<QString> unregisterItem() override
    {
        current = LoginItemStatus::notRegistered;
        return std::nullopt;
    }
    // Each request is counted, and the callback runs only when the test has set a failure and the
    // caller passed a callback.
    void openSystemSettings(std::function<void(const QString&)> failed) override
    {
        ++settingsOpened;
        if (failure && failed)
            failed(*failure);
    }

    LoginItemStatus current = LoginItemStatus::notRegistered;
    int settingsOpened = 0;
    // When set, nothing could show the settings.
    std::optional<QString> failure;
};

TEST(LoginItem, ApprovalLeavesTheSwitchOffWithAnOrangeMessageAndAButton)
{
    auto service = std::make_unique<ApprovalService>();
    // The item takes ownership of the service, so this pointer stays valid only while the item
    // lives.
    ApprovalService* raw = service.get();
    LoginItem item("Quirefold", std::move(service));
    LaunchAtLoginToggle toggle(&item);

    toggle.toggle()->click();
    EXPECT_TRUE(item.requiresApproval());
    EXPECT_FALSE(toggle.toggle()->isChecked());
    EXPECT_EQ(item.message(),
              std::optional<QString>(QStringLiteral("Approve Quirefold in the system settings → Startup Applications.")));
    EXPECT_EQ(toggle.messageLabel()->palette().color(QPalette::WindowText), LaunchAtLoginToggle::approvalColor());
    EXPECT_FALSE(toggle.openLoginItemsButton()->isHidden());
    EXPECT_EQ(toggle.openLoginItemsButton()->text(), QStringLiteral("Open Startup Applications"));
    toggle.openLoginItemsButton()->click();
    EXPECT_EQ(raw->settingsOpened, 1);
    // Nothing could show them: the toggle says so, where it says everything else.
    raw->failure = revealFailureMessage(QStringLiteral("/home/u/.config/autostart"));
    toggle.openLoginItemsButton()->click();
    // The failure text takes the place of the approval message, in the item as well as in the
    // label.
    EXPECT_EQ(item.message(), raw->failure);
    EXPECT_EQ(toggle.messageLabel()->text(), *raw->failure);
}

TEST(LoginItem, OnlyRealChangesNotify)
{
    auto service = std::make_unique<ApprovalService>();
    ApprovalService* raw = service.get();
    LoginItem item("Quirefold", std::move(service));
    QSignalSpy statusSpy(&item, &LoginItem::statusChanged);
    QSignalSpy messageSpy(&item, &LoginItem::messageChanged);
    item.refresh();
    item.setEnabled(false);  // succeeds, status and message unchanged
    EXPECT_EQ(statusSpy.count(), 0);
    EXPECT_EQ(messageSpy.count(), 0);
    // The status changes behind the item's back, as when a user grants approval elsewhere. The
    // item notices at the next refresh() and sends one signal for it.
    raw->current = LoginItemStatus::enabled;
    item.refresh();
    EXPECT_EQ(statusSpy.count(), 1);
    EXPECT_TRUE(item.isEnabled());
}

}  // namespace
