// A damaged PNG, or any other file sent as image/png, loops PAPPL 1.3.1's
// job thread for ever: its PNG filter's error path (reached by libpng's
// jump to the filter's setjmp) calls png_read_end, whose own error jumps to
// that same setjmp again.  This executable defines png_read_end, which
// PAPPL calls through the dynamic linker: libpng's own runs with its errors
// caught here, so that they end the read instead of starting the error path
// once more.  PAPPL then destroys the reader, and the job aborts with
// document-format-error, as the error path meant it to.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "NextSymbol.h"

namespace
{

using ReadEndFunction = void (*)(png_structrp, png_inforp);

// libpng's jump target for the reader, swapped for one here during the
// call and put back after it.
struct SavedJump
{
  std::jmp_buf Buffer;
};

void CallReadEnd(ReadEndFunction readEnd, png_structrp png, png_inforp info)
{
  SavedJump saved;
  std::memcpy(&saved.Buffer, png_jmpbuf(png), sizeof(std::jmp_buf));
  if (!setjmp(png_jmpbuf(png)))
    readEnd(png, info);
  std::memcpy(png_jmpbuf(png), &saved.Buffer, sizeof(std::jmp_buf));
}

} // namespace

extern "C" void png_read_end(png_structrp png, png_inforp info)
{
  static const auto readEnd = FindNextFunction<ReadEndFunction>("png_read_end");
  if (readEnd && png)
    CallReadEnd(readEnd, png, info);
}
