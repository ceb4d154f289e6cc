// PAPPL's threads counted for the system's deletion; see the header.
#include "PapplThreads.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sys/socket.h>

namespace
{

struct RunningThreads
{
  std::mutex Mutex;
  std::condition_variable Ended;
  long Count = 0;
  // Clients whose socket is still open, so that a socket is shut only
  // while it is the client's (its number is free for reuse once closed).
  std::map<const void *, int> ClientSockets;
};

// Never destroyed: a thread may still end while the process exits.
RunningThreads &Running()
{
  static RunningThreads *running = new RunningThreads;
  return *running;
}

} // namespace

void NoteClientCreated(const void *client, int socket)
{
  RunningThreads &running = Running();
  std::lock_guard<std::mutex> guard(running.Mutex);
  running.ClientSockets[client] = socket;
  ++running.Count;
}

void NoteClientClosing(const void *client)
{
  RunningThreads &running = Running();
  std::lock_guard<std::mutex> guard(running.Mutex);
  running.ClientSockets.erase(client);
}

void NotePapplThreadStarted()
{
  RunningThreads &running = Running();
  std::lock_guard<std::mutex> guard(running.Mutex);
  ++running.Count;
}

void NotePapplThreadEnded()
{
  RunningThreads &running = Running();
  std::lock_guard<std::mutex> guard(running.Mutex);
  if (running.Count > 0 && --running.Count == 0)
    running.Ended.notify_all();
}

bool EndPapplThreads(int milliseconds)
{
  RunningThreads &running = Running();
  std::unique_lock<std::mutex> lock(running.Mutex);
  for (const auto &client : running.ClientSockets)
    shutdown(client.second, SHUT_RD);
  return running.Ended.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [&running] { return running.Count == 0; });
}
