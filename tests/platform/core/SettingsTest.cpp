/*
 * Exercises Settings on top of a QSettings INI file in a temporary directory. GoogleTest builds a
 * new fixture for each test, so no test sees another's file, while repeated open() calls within
 * one test reach the same path. The tests cover change signals, strict boolean reading and the
 * replaceable standard instance.
 */
#include "platform/core/Settings.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qf {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    std::unique_ptr<Settings> open() const
    {
        return std::make_unique<Settings>(std::make_unique<QSettings>(m_path, QSettings::IniFormat));
    }

    QTemporaryDir m_dir;
    // Initialised from m_dir, so it must stay declared after it.
    QString m_path = m_dir.filePath(QStringLiteral("settings.ini"));
};

TEST_F(SettingsTest, EveryWriteAndRemovalAnnouncesItsKey)
{
    auto settings = open();
    QSignalSpy spy(settings.get(), &Settings::changed);

    settings->setValue(QStringLiteral("Quirefold.receiveBetaUpdates"), true);
    settings->setValue(QStringLiteral("Quirefold.receiveBetaUpdates"), true);  // same value: still announced
    settings->remove(QStringLiteral("Quirefold.pageTheme.mode"));

    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("Quirefold.receiveBetaUpdates"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("Quirefold.receiveBetaUpdates"));
    EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("Quirefold.pageTheme.mode"));
}

TEST_F(SettingsTest, BooleansSurviveTheFileAndForeignValuesFallBack)
{
    {
        auto settings = open();
        settings->setValue(QStringLiteral("on"), true);
        settings->setValue(QStringLiteral("off"), false);
        settings->setValue(QStringLiteral("text"), QStringLiteral("yes please"));
        settings->setValue(QStringLiteral("number"), 7);
        // Values are flushed and the first Settings is destroyed before the path is opened again.
        settings->sync();
    }
    auto settings = open();
    EXPECT_TRUE(settings->boolValue(QStringLiteral("on")));
    // The fallback is the opposite of the stored value, so false can only come from the stored
    // entry.
    EXPECT_FALSE(settings->boolValue(QStringLiteral("off"), true));
    EXPECT_FALSE(settings->boolValue(QStringLiteral("absent")));
    EXPECT_TRUE(settings->boolValue(QStringLiteral("absent"), true));
    // QVariant::toBool() would give true for this text and for 7, so boolValue() has to be
    // stricter than that conversion.
    EXPECT_FALSE(settings->boolValue(QStringLiteral("text")));
    EXPECT_FALSE(settings->boolValue(QStringLiteral("number")));
    EXPECT_EQ(settings->value(QStringLiteral("number")).toInt(), 7);
}

TEST_F(SettingsTest, StandardCanBeReplacedAndRestored)
{
    auto settings = open();
    // The unique_ptr keeps ownership; only a raw pointer is installed.
    Settings::setStandard(settings.get());
    EXPECT_EQ(&Settings::standard(), settings.get());
    settings.reset();  // destroying the installed one uninstalls it
    Settings::setStandard(nullptr);
}

}  // namespace
}  // namespace qf
