// A fake socket printer on 127.0.0.1: accepts connections as a raw-socket
// printer does and records every connection's bytes separately, so that a
// test sees what one job (or one drawer action) sent.  It never answers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wjtest
{

struct FakeConnection
{
  std::vector<std::uint8_t> bytes;
  bool closed = false; // the sender closed its end
  bool reset = false;  // the printer reset it (resetAfterBytes)
};

struct FakePrinter
{
  int port = 0;            // the port it listens on, kept across a stop for a restart
  int listenFd = -1;
  int reservedFd = -1;     // while stopped: the port, bound but not listening
  int wakeFds[2] = {-1, -1}; // written to stop the thread
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FakeConnection> connections; // every connection since the first start
  bool paused = false;     // accepted connections are not read while set
  std::size_t resetAfterBytes = 0; // not 0: each connection is reset after this many bytes
  ~FakePrinter();          // stops it, so that a failed test leaves no thread
};

// Listens on 127.0.0.1:port (0: a free port) and records in a thread.
// False when the port cannot be bound.
bool StartFakePrinter(FakePrinter &printer, int port = 0);

// Closes the listener and every open connection: the printer is down and
// connecting is refused.  The record stays; start it again on printer.port,
// which stays bound meanwhile, so that no other socket of the test run
// (a client's ephemeral port, say) takes it.
void StopFakePrinter(FakePrinter &printer);

// While paused the printer accepts connections but reads nothing, so that a
// sender blocks once the socket buffers are full: a printer out of step.
void PauseFakePrinter(FakePrinter &printer, bool paused);

// A printer switched off mid-job: each connection is reset (RST, not an
// orderly close) once it has taken `bytes` bytes; 0 turns it off.
void ResetFakePrinterAfter(FakePrinter &printer, std::size_t bytes);

std::vector<FakeConnection> FakePrinterConnections(FakePrinter &printer);

// Waits until at least `count` connections are closed by their sender;
// false when timeoutMs pass first.
bool WaitForClosedConnections(FakePrinter &printer, std::size_t count, int timeoutMs);

// Waits until connection `index` holds at least `bytes` bytes.
bool WaitForConnectionBytes(FakePrinter &printer, std::size_t index, std::size_t bytes, int timeoutMs);

std::string FakePrinterUri(const FakePrinter &printer);

} // namespace wjtest
