// The printer's job lock: one job at a time on a printer, other printers
// not held up, and a thread that holds its printer's lock may take it again
// (the raster stream's copy calls the raster job).
#include "PrinterJobLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace
{

// Whether a second thread takes printer `other`'s lock while this one holds
// printer `held`'s, within a bound long enough for a free lock.
bool TakenWhileHeld(int held, int other)
{
  HeldJobLock first(held);
  std::atomic<bool> taken{false};
  std::thread second([&] {
    HeldJobLock lock(other);
    taken = true;
  });
  for (int waited = 0; waited < 500 && !taken; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  bool result = taken;
  first.Lock.unlock(); // lets a waiting thread go, so that it can be joined
  second.join();
  return result;
}

TEST(PrinterJobLock, OneJobAtATimeOnEachPrinter)
{
  const struct
  {
    const char *name;
    int held, other;
    bool taken;
  } cases[] = {
      {"the same printer waits", 1, 1, false},
      {"another printer goes ahead", 1, 2, true},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TakenWhileHeld(c.held, c.other), c.taken);
  }
}

TEST(PrinterJobLock, TheHolderTakesItAgain)
{
  HeldJobLock outer(3);
  {
    HeldJobLock inner(3); // would never return if it waited for outer
    EXPECT_FALSE(inner.Taken);
    EXPECT_TRUE(inner.HeldAlready);
  }
  // The inner one gave nothing back: another thread still waits.
  std::atomic<bool> taken{false};
  std::thread other([&] {
    HeldJobLock lock(3);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken);
  outer.Lock.unlock();
  other.join();
  EXPECT_TRUE(taken);
}

std::atomic<bool> StillWanted{true};

bool AskStillWanted(pappl_job_t *)
{
  return StillWanted;
}

// A stream waits while its check says so, and goes unheld once it says no.
TEST(PrinterJobLock, AWaiterGivesUpWhenItsCheckSaysSo)
{
  HeldJobLock printing(5);
  std::atomic<bool> returned{false};
  bool taken = true;
  std::thread waiter([&] {
    HeldJobLock lock(5, nullptr, AskStillWanted);
    taken = lock.Taken;
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(returned) << "it stopped waiting while still wanted";
  StillWanted = false;
  for (int waited = 0; waited < 500 && !returned; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(returned) << "it kept waiting when no longer wanted";
  if (!returned)
    printing.Lock.unlock();
  waiter.join();
  EXPECT_FALSE(taken);
}

TEST(PrinterJobLock, StreamedFormats)
{
  const struct
  {
    const char *format;
    bool streamed;
  } cases[] = {
      {"image/pwg-raster", true},    {"image/urf", true},
      {"application/pdf", false},    {"application/vnd.wj5300pos-command", false},
      {"image/pwg-raster-x", false}, {nullptr, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.format ? c.format : "(none)");
    EXPECT_EQ(IsStreamedFormat(c.format), c.streamed);
  }
}

} // namespace
