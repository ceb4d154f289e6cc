/*
 * Runs a small TCP listener on the loopback address in its own thread and records what each
 * connection sends. The thread alone owns the accepted sockets; it shares the connection records,
 * the pause flag and the reset limit with the test's threads under the printer's mutex, and
 * signals its condition variable when a record changes. The descriptors are not covered by the
 * mutex: starting sets them before the thread exists, and stopping replaces them only after
 * joining it.
 */
#include "FakePrinter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wjtest
{

namespace
{

struct OpenConnection
{
  int fd;
  // An index stays valid when the vector of records grows, where a pointer or reference into it
  // might not.
  std::size_t index; // into FakePrinter::connections
};

void CloseAll(std::vector<OpenConnection> &open)
{
  for (const OpenConnection &connection : open)
    close(connection.fd);
  open.clear();
}

// The recording loop: one poll over the wake pipe, the listener and every
// open connection.
void RunFakePrinter(FakePrinter &printer)
{
  std::vector<OpenConnection> open;
  std::vector<std::uint8_t> buffer(65536);
  for (;;)
  {
    bool paused;
    std::size_t resetAfter;
    {
      // The settings are copied once a round so that the lock is not held during poll; a change
      // made meanwhile counts from the next round.
      std::lock_guard<std::mutex> lock(printer.mutex);
      paused = printer.paused;
      resetAfter = printer.resetAfterBytes;
    }
    std::vector<pollfd> fds;
    fds.push_back({printer.wakeFds[0], POLLIN, 0});
    fds.push_back({printer.listenFd, POLLIN, 0});
    // Sockets left out while paused are not checked for a close by the sender either, so that too
    // is recorded only after the resume.
    if (!paused)
      for (const OpenConnection &connection : open)
        fds.push_back({connection.fd, POLLIN, 0});
    // A pause or resume is noticed within the poll interval.
    if (poll(fds.data(), fds.size(), 50) < 0 && errno != EINTR)
      break;
    // Checked before anything else, so no connection is accepted or read once the wake byte is
    // seen. The byte is never read, as the pipe is closed after the join.
    if (fds[0].revents)
      break;
    if (fds[1].revents & POLLIN)
    {
      int fd = accept4(printer.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      // Accepting fails once StopFakePrinter has shut the listener down; the loop then simply goes
      // round until the wake byte arrives.
      if (fd >= 0)
      {
        std::lock_guard<std::mutex> lock(printer.mutex);
        printer.connections.emplace_back();
        open.push_back({fd, printer.connections.size() - 1});
        printer.changed.notify_all();
      }
    }
    // Entry i of fds belongs to open[i - 2]. A connection accepted in this round stands at the end
    // of open without an entry here, so its turn comes in the next round.
    for (std::size_t i = 2; i < fds.size(); ++i)
    {
      // Any event counts, not only POLLIN: the read below then tells a hang-up or an error from
      // data.
      if (!fds[i].revents)
        continue;
      OpenConnection &connection = open[i - 2];
      std::size_t want = buffer.size();
      if (resetAfter)
      {
        std::lock_guard<std::mutex> lock(printer.mutex);
        std::size_t have = printer.connections[connection.index].bytes.size();
        // Caps the read so that the record ends exactly at the limit: with a limit of 100 and 60
        // bytes held, at most 40 are read. When the limit was set at or below what is already
        // held, one byte is still asked for, because a read of 0 bytes would look like the
        // sender's close.
        want = std::min(want, resetAfter > have ? resetAfter - have : std::size_t{1});
      }
      ssize_t got = read(connection.fd, buffer.data(), want);
      std::lock_guard<std::mutex> lock(printer.mutex);
      FakeConnection &record = printer.connections[connection.index];
      if (got > 0)
      {
        record.bytes.insert(record.bytes.end(), buffer.begin(), buffer.begin() + got);
        if (resetAfter && record.bytes.size() >= resetAfter)
        {
          // A zero linger time makes close send a reset.
          linger abrupt{1, 0};
          setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
          record.closed = true;
          record.reset = true;
          close(connection.fd);
          // Marks the entry for removal after the loop; erasing it here would shift open against
          // fds.
          connection.fd = -1;
        }
      }
      else if (got == 0 || errno != EINTR)
      {
        record.closed = true;
        close(connection.fd);
        connection.fd = -1;
      }
      printer.changed.notify_all();
    }
    std::vector<OpenConnection> still;
    for (const OpenConnection &connection : open)
      if (connection.fd >= 0)
        still.push_back(connection);
    open.swap(still);
  }
  CloseAll(open);
}

// A socket bound to 127.0.0.1:port (0: a free one), not yet listening; -1
// when the port is taken.
int BindLoopback(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  // A restart on the same port must not wait for TIME_WAIT to pass.
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
  {
    close(fd);
    return -1;
  }
  return fd;
}

} // namespace

FakePrinter::~FakePrinter()
{
  // Stopping comes first because it leaves a newly bound socket in reservedFd, which is then
  // closed here. On a printer that is not running it returns at once.
  StopFakePrinter(*this);
  if (reservedFd >= 0)
    close(reservedFd);
}

bool StartFakePrinter(FakePrinter &printer, int port)
{
  if (printer.listenFd >= 0)
    return false;
  // The socket held since the stop is reused only for the same port. Any other request, 0
  // included, gives it up and binds anew.
  if (printer.reservedFd >= 0 && port == printer.port)
    printer.listenFd = printer.reservedFd;
  else
  {
    if (printer.reservedFd >= 0)
      close(printer.reservedFd);
    printer.listenFd = BindLoopback(port);
  }
  printer.reservedFd = -1;
  if (printer.listenFd < 0)
    return false;
  // With port 0 the system picks the port, so the real number has to be asked for.
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (listen(printer.listenFd, 16) != 0 ||
      getsockname(printer.listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
      pipe2(printer.wakeFds, O_CLOEXEC) != 0)
  {
    close(printer.listenFd);
    printer.listenFd = -1;
    return false;
  }
  printer.port = ntohs(address.sin_port);
  // Started last, since the thread uses listenFd and wakeFds without a lock. It works on the
  // caller's object, not a copy.
  printer.thread = std::thread(RunFakePrinter, std::ref(printer));
  return true;
}

void StopFakePrinter(FakePrinter &printer)
{
  if (printer.listenFd < 0)
    return;
  // A printer switched off takes no new connection from this instant: a
  // connection the application opens while the open ones are reset must be
  // refused, not accepted and then reset with the listener.
  shutdown(printer.listenFd, SHUT_RDWR);
  char wake = 1;
  if (write(printer.wakeFds[1], &wake, 1) != 1)
    std::abort(); // a pipe of our own that nothing else writes to
  printer.thread.join();
  close(printer.listenFd);
  // If this bind fails, reservedFd is -1 and the next start tries to bind the port again.
  printer.reservedFd = BindLoopback(printer.port);
  close(printer.wakeFds[0]);
  close(printer.wakeFds[1]);
  printer.listenFd = printer.wakeFds[0] = printer.wakeFds[1] = -1;
  std::lock_guard<std::mutex> lock(printer.mutex);
  // Connections still open at the stop are marked here, as the thread closes them without touching
  // their records. They therefore count in WaitForClosedConnections.
  for (FakeConnection &connection : printer.connections)
    connection.closed = true;
  printer.changed.notify_all();
}

void PauseFakePrinter(FakePrinter &printer, bool paused)
{
  std::lock_guard<std::mutex> lock(printer.mutex);
  // The thread sees this at its next round, so bytes may still be recorded shortly after the call.
  printer.paused = paused;
}

void ResetFakePrinterAfter(FakePrinter &printer, std::size_t bytes)
{
  std::lock_guard<std::mutex> lock(printer.mutex);
  printer.resetAfterBytes = bytes;
}

std::vector<FakeConnection> FakePrinterConnections(FakePrinter &printer)
{
  std::lock_guard<std::mutex> lock(printer.mutex);
  // Returns a copy, which the caller can examine while the thread goes on recording.
  return printer.connections;
}

bool WaitForClosedConnections(FakePrinter &printer, std::size_t count, int timeoutMs)
{
  std::unique_lock<std::mutex> lock(printer.mutex);
  // Counts over all records since the first start, so after a restart the connections of earlier
  // runs are included.
  return printer.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    std::size_t closed = 0;
    for (const FakeConnection &connection : printer.connections)
      closed += connection.closed ? 1 : 0;
    return closed >= count;
  });
}

bool WaitForConnectionBytes(FakePrinter &printer, std::size_t index, std::size_t bytes, int timeoutMs)
{
  std::unique_lock<std::mutex> lock(printer.mutex);
  return printer.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    // A connection not yet accepted just leaves the condition unmet, so the wait may begin before
    // the sender connects.
    return printer.connections.size() > index && printer.connections[index].bytes.size() >= bytes;
  });
}

std::string FakePrinterUri(const FakePrinter &printer)
{
  return "socket://127.0.0.1:" + std::to_string(printer.port);
}

} // namespace wjtest
