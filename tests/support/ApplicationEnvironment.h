#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qf::test {

// One application object (QApplication for widget tests, QGuiApplication where a test needs no
// widgets) for a whole test run; CTest selects the offscreen platform, and a run by hand gets it too.
template <class Application>
class ApplicationEnvironment : public ::testing::Environment {
public:
    explicit ApplicationEnvironment(std::string name)
        : m_name(std::move(name))
    {
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // The application keeps these for its whole life.
        m_argv[0] = m_name.data();
        m_app = std::make_unique<Application>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::string m_name;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<Application> m_app;
};

}  // namespace qf::test
