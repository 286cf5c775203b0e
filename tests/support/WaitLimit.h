#pragma once

namespace qf::test {

// How long a test waits for what it expects (a polled condition, a child process) before it
// fails. Nothing waits for a fixed time: a busy machine only makes a passing test slower.
constexpr int waitLimitMs = 20000;

}  // namespace qf::test
