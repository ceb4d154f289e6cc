// Processes the tests start must not outlive the test process, also when it
// dies without running its destructors (a crash, a SIGKILL from ctest's
// timeout).  A watchdog process, forked once, holds the list of running
// children; when the test process's end of their socket closes, it kills
// each child's process group and the child itself.
#pragma once

#include <sys/types.h>

namespace wjtest
{

// The child (and its process group, where it leads one) is killed should
// the test process die before ForgetChild(pid).
void WatchChild(pid_t pid);
// Call before reaping the child: once reaped, its pid may be another's.
void ForgetChild(pid_t pid);

// Reaps a watched child once it has ended (with block, waits for that) and
// forgets it; true and its wait status when it had ended.  With killGroup
// (a child that leads a process group) what is left of the group is killed
// first: a server that a command started and left behind.
bool ReapWatchedChild(pid_t pid, int *waitStatus, bool block, bool killGroup);

} // namespace wjtest
