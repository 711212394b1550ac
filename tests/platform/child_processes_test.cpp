// Programs started without waiting for them: reaped once ended, never waited for while running,
// bounded in number.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/ChildProcesses.h"

namespace solvane {
namespace {

// Reaps until no child is left or five seconds have passed; the children end on their own time.
bool ReapAll(CChildProcesses& children) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!children.running().empty() && std::chrono::steady_clock::now() < give_up) {
        children.reap();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return children.running().empty();
}

// True when `pid` is no child of this process any more: it was reaped, so it is no zombie.
bool Reaped(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(ChildProcesses, AnEndedChildIsReapedAndLeavesNoZombie) {
    CChildProcesses children;
    ASSERT_FALSE(children.start("true", {"an argument"}));
    ASSERT_EQ(children.running().size(), 1u);
    const pid_t pid = children.running().front();
    ASSERT_TRUE(ReapAll(children));
    EXPECT_TRUE(Reaped(pid));

    EXPECT_TRUE(children.start("solvane-no-such-program", {}));
    EXPECT_TRUE(ReapAll(children));
    EXPECT_TRUE(children.start("", {}));
}

TEST(ChildProcesses, RunningChildrenAreKeptAndBounded) {
    CChildProcesses children;
    for (size_t i = 0; i < CChildProcesses::MAX_RUNNING; ++i)
        ASSERT_FALSE(children.start("sleep", {"30"})) << i;
    // Neither the reap nor the refused start waits for the sleeping children.
    children.reap();
    EXPECT_TRUE(children.start("true", {})) << "one child too many";
    const std::vector<pid_t> sleeping = children.running();
    ASSERT_EQ(sleeping.size(), CChildProcesses::MAX_RUNNING);
    for (pid_t pid : sleeping)
        EXPECT_FALSE(Reaped(pid)) << "still running, still kept";
    for (pid_t pid : sleeping)
        kill(pid, SIGKILL);
    ASSERT_TRUE(ReapAll(children));
    for (pid_t pid : sleeping)
        EXPECT_TRUE(Reaped(pid));
    EXPECT_FALSE(children.start("true", {})) << "room again";
    EXPECT_TRUE(ReapAll(children));
}

}  // namespace
}  // namespace solvane
