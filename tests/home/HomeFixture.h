#pragma once

#include "home/HomeStyle.h"
#include "workspace/WorkspaceTestSupport.h"

namespace qf::test {

// A workspace fixture for home screens: no animations, and the store's answers are let in
// before the workspace goes away.
class HomeFixture : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        HomeStyle::setAnimationsEnabled(false);
    }

    void TearDown() override
    {
        if (m_workspace)
            settle();
        WorkspaceFixture::TearDown();
    }
};

}  // namespace qf::test
