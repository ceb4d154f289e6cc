// The filter's output sink on a file descriptor.
#include "PrinterOutput.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace
{

bool WriteAll(PrinterOutput &output, const std::uint8_t *bytes, std::size_t length)
{
  while (length > 0)
  {
    ssize_t written = write(output.Fd, bytes, length);
    if (written > 0)
    {
      bytes += written;
      length -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    {
      // A non-blocking descriptor: wait until the reader makes room.
      pollfd ready{output.Fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR)
        continue;
    }
    output.Error = written < 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool SendBuffered(PrinterOutput &output)
{
  std::size_t used = output.Used;
  output.Used = 0;
  return WriteAll(output, output.Buffer.data(), used);
}

// Fills the buffer to the brim before each write, so that the writes are
// the sizes a fully buffered standard output makes.
bool WritePrinterOutput(void *context, const std::uint8_t *bytes, std::size_t length)
{
  PrinterOutput &output = *static_cast<PrinterOutput *>(context);
  while (length > 0)
  {
    std::size_t room = output.Buffer.size() - output.Used;
    std::size_t part = length < room ? length : room;
    std::memcpy(output.Buffer.data() + output.Used, bytes, part);
    output.Used += part;
    bytes += part;
    length -= part;
    if (output.Used == output.Buffer.size() && !SendBuffered(output))
      return false;
  }
  return true;
}

bool FlushPrinterOutput(void *context)
{
  PrinterOutput &output = *static_cast<PrinterOutput *>(context);
  return output.Used == 0 || SendBuffered(output);
}

} // namespace

OutputSink MakePrinterSink(PrinterOutput &output)
{
  OutputSink sink;
  sink.Context = &output;
  sink.Write = WritePrinterOutput;
  sink.Flush = FlushPrinterOutput;
  return sink;
}
