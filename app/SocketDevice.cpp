// The application's own socket:// device.  PAPPL 1.3.1's closes the
// connection without waiting for the printer, so a job whose bytes fit in
// the socket buffers is reported printed even when the printer reset the
// connection or never read them, and it keeps the connection open after
// the job while other jobs are queued.  Here each job ends as a socket
// backend ends it: the sending side is shut down and the printer's end of
// the connection awaited, within a bound; the next job connects afresh.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "PrinterApp.h"

extern "C"
{
  // PAPPL 1.3.1 adds its built-in schemes only while none is registered, so
  // after ours they are added by hand; the first registration of a name wins.
  void _papplDeviceAddFileScheme(void);
  void _papplDeviceAddNetworkSchemes(void);
  void _papplDeviceAddUSBScheme(void);
}

namespace
{

constexpr const char *SocketScheme = "socket";
constexpr int DefaultSocketPort = 9100;
// A printer that is on answers a connect at once; an address that drops
// packets must not hold the job (or a stop) for the kernel's minutes.
constexpr int ConnectTimeoutMs = 5000;
// A printer that stops reading mid-job: its buffers are full for this long.
constexpr int WriteStallTimeoutMs = 20000;
// After the job's last byte the printer reads what it holds and closes.
constexpr int EndTimeoutMs = 10000;

struct SocketConnection
{
  std::string Host;
  std::string Port;
  std::string Uri;
  int Fd = -1;
  std::string Problem; // why the job's output did not reach the printer
};

void NoteProblem(pappl_device_t *device, SocketConnection &connection, const std::string &problem)
{
  papplDeviceError(device, "%s", problem.c_str());
  if (connection.Problem.empty())
    connection.Problem = problem;
}

std::mutex ConnectionsMutex;
std::map<pappl_device_t *, SocketConnection *> Connections;

long long MonotonicMs()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int RemainingMs(long long deadline)
{
  long long left = deadline - MonotonicMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Connects to one address within the bound; the descriptor or -1 with errno.
int ConnectAddress(const addrinfo &address, int timeoutMs)
{
  int fd = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
  if (fd < 0)
    return -1;
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS)
  {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  pollfd waiting{fd, POLLOUT, 0};
  int ready = poll(&waiting, 1, timeoutMs);
  int error = 0;
  socklen_t length = sizeof(error);
  if (ready <= 0)
    error = ready == 0 ? ETIMEDOUT : errno;
  else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
    error = errno;
  if (error)
  {
    close(fd);
    errno = error;
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

bool Connect(pappl_device_t *device, SocketConnection &connection)
{
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *addresses = nullptr;
  int status = getaddrinfo(connection.Host.c_str(), connection.Port.c_str(), &hints, &addresses);
  if (status != 0)
  {
    NoteProblem(device, connection,
                "Unable to look up the printer's address '" + connection.Host + "': " + gai_strerror(status) +
                    ".");
    return false;
  }
  int error = 0;
  for (addrinfo *address = addresses; address && connection.Fd < 0; address = address->ai_next)
  {
    connection.Fd = ConnectAddress(*address, ConnectTimeoutMs);
    if (connection.Fd < 0)
      error = errno;
  }
  freeaddrinfo(addresses);
  if (connection.Fd < 0)
  {
    NoteProblem(device, connection,
                "Unable to connect to the printer at '" + connection.Uri + "': " + std::strerror(error) + ".");
    return false;
  }
  return true;
}

void Disconnect(SocketConnection &connection)
{
  if (connection.Fd >= 0)
    close(connection.Fd);
  connection.Fd = -1;
}

SocketConnection *FindConnection(pappl_device_t *device)
{
  std::lock_guard<std::mutex> lock(ConnectionsMutex);
  auto found = Connections.find(device);
  return found == Connections.end() ? nullptr : found->second;
}

bool OpenSocket(pappl_device_t *device, const char *deviceUri, const char *name)
{
  (void)name;
  char scheme[32], userpass[256], host[256], resource[256];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri, scheme, sizeof(scheme), userpass, sizeof(userpass), host,
                      sizeof(host), &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK ||
      !host[0])
  {
    papplDeviceError(device, "Bad device URI '%s'.", deviceUri);
    return false;
  }
  auto *connection = new (std::nothrow) SocketConnection;
  if (!connection)
  {
    papplDeviceError(device, "Unable to allocate memory for the device.");
    return false;
  }
  connection->Host = host;
  connection->Port = std::to_string(port > 0 ? port : DefaultSocketPort);
  connection->Uri = deviceUri;
  // PAPPL retries the open while the printer is off: the job waits for it.
  if (!Connect(device, *connection))
  {
    delete connection;
    return false;
  }
  papplDeviceSetData(device, connection);
  std::lock_guard<std::mutex> lock(ConnectionsMutex);
  Connections[device] = connection;
  return true;
}

void CloseSocket(pappl_device_t *device)
{
  SocketConnection *connection = nullptr;
  {
    std::lock_guard<std::mutex> lock(ConnectionsMutex);
    auto found = Connections.find(device);
    if (found == Connections.end())
      return;
    connection = found->second;
    Connections.erase(found);
  }
  Disconnect(*connection);
  delete connection;
}

ssize_t WriteSocket(pappl_device_t *device, const void *buffer, std::size_t bytes)
{
  SocketConnection *connection = FindConnection(device);
  if (!connection)
    return -1;
  // The connection of the job before ended with it.
  if (connection->Fd < 0 && !Connect(device, *connection))
    return -1;
  const auto *next = static_cast<const std::uint8_t *>(buffer);
  std::size_t left = bytes;
  while (left > 0)
  {
    pollfd writable{connection->Fd, POLLOUT, 0};
    int ready = poll(&writable, 1, WriteStallTimeoutMs);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0)
    {
      NoteProblem(device, *connection,
                  "The printer at '" + connection->Uri + "' took nothing for " +
                      std::to_string(WriteStallTimeoutMs / 1000) + " seconds; it did not take the whole job.");
      Disconnect(*connection);
      return -1;
    }
    ssize_t sent = ready < 0 ? -1 : send(connection->Fd, next, left, MSG_NOSIGNAL);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (sent < 0)
    {
      NoteProblem(device, *connection,
                  "The printer at '" + connection->Uri + "' broke the connection (" + std::strerror(errno) +
                      "); it did not take the whole job.");
      Disconnect(*connection);
      return -1;
    }
    next += sent;
    left -= static_cast<std::size_t>(sent);
  }
  return static_cast<ssize_t>(bytes);
}

ssize_t ReadSocket(pappl_device_t *device, void *buffer, std::size_t bytes)
{
  SocketConnection *connection = FindConnection(device);
  if (!connection || connection->Fd < 0)
    return -1;
  pollfd readable{connection->Fd, POLLIN, 0};
  if (poll(&readable, 1, 1000) <= 0)
    return 0;
  return recv(connection->Fd, buffer, bytes, 0);
}

} // namespace

void AddSocketDevice()
{
  papplDeviceAddScheme(SocketScheme, PAPPL_DEVTYPE_SOCKET, nullptr, OpenSocket, CloseSocket, ReadSocket,
                       WriteSocket, nullptr, nullptr);
  _papplDeviceAddFileScheme();
  _papplDeviceAddNetworkSchemes();
  _papplDeviceAddUSBScheme();
}

bool ConnectDevice(pappl_device_t *device, std::string *problem)
{
  SocketConnection *connection = FindConnection(device);
  if (!connection || connection->Fd >= 0)
    return true;
  if (Connect(device, *connection))
    return true;
  // Not the job's failure yet: the job waits for the printer.
  *problem = connection->Problem;
  connection->Problem.clear();
  return false;
}

bool EndDeviceConnection(pappl_device_t *device, std::string *problem)
{
  SocketConnection *connection = FindConnection(device);
  if (!connection)
    return true; // not a socket device: file and USB end with their writes
  if (!connection->Problem.empty())
  {
    *problem = connection->Problem;
    connection->Problem.clear();
    Disconnect(*connection);
    return false;
  }
  if (connection->Fd < 0)
    return true; // nothing was sent on it
  shutdown(connection->Fd, SHUT_WR);
  long long deadline = MonotonicMs() + EndTimeoutMs;
  bool ended = false;
  char discard[4096];
  for (;;)
  {
    pollfd readable{connection->Fd, POLLIN, 0};
    int ready = poll(&readable, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0)
    {
      *problem = "The printer at '" + connection->Uri + "' did not confirm the end of the job within " +
                 std::to_string(EndTimeoutMs / 1000) + " seconds; it may not have printed it.";
      break;
    }
    // Whatever the printer says back (status bytes) is read and dropped.
    ssize_t got = ready < 0 ? -1 : recv(connection->Fd, discard, sizeof(discard), 0);
    if (got == 0)
    {
      ended = true;
      break;
    }
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
    {
      *problem = "The printer at '" + connection->Uri + "' broke the connection (" + std::strerror(errno) +
                 "); it did not take the whole job.";
      break;
    }
  }
  Disconnect(*connection);
  return ended;
}
