// The wait before the system is freed at a stop: a client waiting for its
// next request is ended by the stop at once; a thread still at work is
// waited for, and the wait gives up after its bound while it runs.
#include "PapplThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

// A client thread as PAPPL runs one: it waits for its next request on its
// socket and, at the end of its connection, closes and ends.
struct IdleClient
{
  int sockets[2] = {-1, -1};
  std::thread thread;
};

void StartIdleClient(IdleClient &client)
{
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, client.sockets), 0);
  NoteClientCreated(&client, client.sockets[0]);
  client.thread = std::thread([&client] {
    char byte;
    while (read(client.sockets[0], &byte, 1) > 0)
    {
    }
    NoteClientClosing(&client);
    close(client.sockets[0]);
    NotePapplThreadEnded();
  });
}

} // namespace

TEST(PapplThreads, TheStopEndsIdleClientsAndWaitsForWork)
{
  IdleClient idle;
  StartIdleClient(idle);
  std::atomic<bool> release{false};
  NotePapplThreadStarted();
  std::thread working([&release] {
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    NotePapplThreadEnded();
  });

  EXPECT_FALSE(EndPapplThreads(200)) << "the wait ended while a thread still worked";
  idle.thread.join(); // ended by the stop, not by its peer
  release = true;
  EXPECT_TRUE(EndPapplThreads(5000));
  working.join();
  close(idle.sockets[1]);
  EXPECT_TRUE(EndPapplThreads(0)) << "nothing runs any more";
}
