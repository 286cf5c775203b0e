#pragma once

#include "platform/core/DesktopOpener.h"

#include <vector>

namespace qf::test {

// Installed as the program's opener of addresses while it lives: records what it is handed and,
// when told to, reports at once that nothing could open it.
class FakeUrlOpener final : public UrlOpener {
public:
    FakeUrlOpener() { installUrlOpener(this); }
    ~FakeUrlOpener() override { installUrlOpener(nullptr); }
    FakeUrlOpener(const FakeUrlOpener&) = delete;
    FakeUrlOpener& operator=(const FakeUrlOpener&) = delete;

    void open(const QUrl& url, Failed failed) override
    {
        opened.push_back(url);
        if (fails && failed)
            failed();
    }

    std::vector<QUrl> opened;
    bool fails = false;
};

}  // namespace qf::test
