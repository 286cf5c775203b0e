#include "workspace/PlatformServices.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace qf {
namespace {

TEST(PlatformServicesTest, TheClipboardTakesPlainText)
{
    SystemClipboard clipboard;
    ASSERT_TRUE(clipboard.setPlainText(QStringLiteral("quirefold://abcdefghjk")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "quirefold://abcdefghjk");
}

}  // namespace
}  // namespace qf
