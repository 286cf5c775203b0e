/*
 * Checks how WindowPresenter opens a window by id, brings it to the front in several delayed
 * passes, and chooses an activation policy from the windows on screen. ManualScheduler stands in
 * for timers: the presenter hands it delays and work, and a test runs the queue step by step and
 * can change things in between. Opening needs the action given to configure(), and until there is
 * one show() keeps retrying.
 */
#include "platform/desktop/WindowPresenter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>

#include <deque>
#include <memory>

using namespace qf;
using std::chrono::milliseconds;

namespace {

// Collects scheduled work so that the test runs it step by step, without waiting.
struct ManualScheduler {
    // Work runs in the order it was scheduled, whatever its delay, so the delays are only recorded
    // and never waited for.
    std::deque<std::pair<milliseconds, std::function<void()>>> queue;
    std::vector<milliseconds> delays;

    // The returned function keeps a pointer to this object, which therefore has to stay in place
    // for as long as the presenter may schedule work. The tests declare it before the presenter,
    // so it is destroyed later.
    WindowPresenter::Scheduler scheduler()
    {
        return [this](milliseconds delay, std::function<void()> work) {
            delays.push_back(delay);
            queue.emplace_back(delay, std::move(work));
        };
    }
    bool runNext()
    {
        if (queue.empty())
            return false;
        // The work is taken out of the queue before it runs, because it may schedule more work and
        // so change the queue.
        auto work = std::move(queue.front().second);
        queue.pop_front();
        work();
        return true;
    }
    void runAll()
    {
        while (runNext()) {
        }
    }
};

std::unique_ptr<QWidget> window(const QString& identifier)
{
    auto widget = std::make_unique<QWidget>();
    widget->setObjectName(identifier);
    widget->resize(200, 100);
    return widget;
}

TEST(WindowPresenter, WithoutAnActionRetriesTwentyTimesThenGivesUp)
{
    ManualScheduler manual;
    WindowPresenter presenter(manual.scheduler());
    presenter.show("settings");
    manual.runAll();
    // Twenty tries at 150 ms make 3 seconds before the presenter gives up.
    EXPECT_EQ(manual.delays, std::vector<milliseconds>(20, milliseconds(150)));
    EXPECT_EQ(presenter.activationPolicy(), ActivationPolicy::regular);
}

TEST(WindowPresenter, ActionConfiguredDuringRetriesOpensAndFrontsTheWindow)
{
    ManualScheduler manual;
    WindowPresenter presenter(manual.scheduler());
    std::unique_ptr<QWidget> settings;
    QStringList opened;
    presenter.show("settings");
    manual.runNext();
    manual.runNext();
    presenter.configure([&](const QString& id) {
        opened << id;
        settings = window("app-settings-window");  // made hidden; the passes show it
    });
    // Drops the delays of the earlier retries but not the queued retry itself, so the list checked
    // below holds only the fronting passes.
    manual.delays.clear();
    manual.runNext();  // the next retry finds the action
    EXPECT_EQ(opened, QStringList{"settings"});
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->isVisible());
    manual.runNext();  // first fronting pass
    EXPECT_TRUE(settings->isVisible());
    manual.runAll();
    EXPECT_EQ(manual.delays, (std::vector<milliseconds>{milliseconds(0), milliseconds(80), milliseconds(150),
                                                        milliseconds(300), milliseconds(500)}));
    // The five passes only look for the window and never call the action again.
    EXPECT_EQ(opened.size(), 1);
}

TEST(WindowPresenter, WindowThatAppearsLateIsFrontedByALaterPass)
{
    ManualScheduler manual;
    WindowPresenter presenter(manual.scheduler());
    // This action opens nothing, so the passes find no window until the test makes one. Two of
    // them have run by then, and a later one has to show it.
    presenter.configure([](const QString&) {});
    presenter.show("late");
    manual.runNext();
    manual.runNext();
    auto late = window("late");
    EXPECT_FALSE(late->isVisible());
    manual.runAll();
    EXPECT_TRUE(late->isVisible());
}

TEST(WindowPresenter, FindsTheFirstWindowWhoseIdentifierContainsTheId)
{
    auto main = window("main");
    auto first = window("com.quirefold.settings-1");
    auto second = window("settings");
    auto unnamed = window(QString());
    for (QWidget* widget : {main.get(), first.get(), second.get(), unnamed.get()})
        widget->show();
    // The longer name contains the id and comes first, so it wins over the exact match that
    // follows it.
    EXPECT_EQ(WindowPresenter::findWindow("settings"), first.get());
    EXPECT_EQ(WindowPresenter::findWindow("main"), main.get());
    EXPECT_EQ(WindowPresenter::findWindow("about"), nullptr);
}

TEST(WindowPresenter, ClosingTheLastTitledWindowSwitchesToAccessory)
{
    ManualScheduler manual;
    WindowPresenter presenter(manual.scheduler());
    presenter.configure([](const QString&) {});
    presenter.configure([](const QString&) {});  // a second call registers nothing more
    EXPECT_TRUE(presenter.isObservingWindowClose());

    auto one = window("one");
    auto two = window("two");
    auto frameless = window("frameless");
    // A window without a frame has no title bar. It stays visible to the end and still doesn't
    // keep the policy at regular.
    frameless->setWindowFlag(Qt::FramelessWindowHint);
    one->show();
    two->show();
    frameless->show();

    one->close();
    EXPECT_EQ(presenter.activationPolicy(), ActivationPolicy::regular);
    two->close();
    EXPECT_EQ(presenter.activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(presenter.updateActivationPolicy(nullptr), ActivationPolicy::accessory);
    one->show();
    EXPECT_EQ(presenter.updateActivationPolicy(nullptr), ActivationPolicy::regular);
    // The window passed in is left out of the count even though it is visible, and no other titled
    // window remains.
    EXPECT_EQ(presenter.updateActivationPolicy(one.get()), ActivationPolicy::accessory);
}

TEST(WindowBridgeCommands, SettingsItemOpensTheSettingsWindowThroughThePresenter)
{
    ManualScheduler manual;
    WindowPresenter presenter(manual.scheduler());
    QStringList opened;
    // Constructing the commands hands the opening action to the presenter, which is why it is
    // configured before anything is triggered.
    WindowBridgeCommands commands("settings", [&](const QString& id) { opened << id; }, &presenter);
    QObject owner;
    QAction* action = commands.makeSettingsAction(&owner);
    EXPECT_TRUE(presenter.isConfigured());
    EXPECT_EQ(action->text(), QStringLiteral("Settings…"));
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The action is already configured, so the window is requested at once and not from queued
    // work.
    action->trigger();
    EXPECT_EQ(opened, QStringList{"settings"});
    manual.runAll();
}

}  // namespace
