// Page start: the header log, the page-start commands, the page size and
// the print geometry, the page's buffers.
#include "PageStart.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BandEncoder.h"
#include "JobSequences.h"
#include "OptionLookup.h"
#include "PrintGeometry.h"

namespace
{

// Longest escaped text field: 64 bytes of four characters each, and the zero.
constexpr std::size_t MaxEscapedField = 64 * 4 + 1;

// Copies a header text field up to its first zero byte, never past its 64
// bytes.  The text comes from the document, so control characters are
// written as backslash and three octal digits: a line feed must not let a
// job put lines of its own in front of the scheduler.
void EscapeHeaderText(const char (&field)[64], char (&out)[MaxEscapedField])
{
  std::size_t length = 0;
  for (std::size_t i = 0; i < sizeof(field) && field[i] != '\0'; ++i)
  {
    unsigned char byte = static_cast<unsigned char>(field[i]);
    if (byte < 0x20 || byte == 0x7F)
    {
      out[length++] = '\\';
      out[length++] = static_cast<char>('0' + ((byte >> 6) & 7));
      out[length++] = static_cast<char>('0' + ((byte >> 3) & 7));
      out[length++] = static_cast<char>('0' + (byte & 7));
    }
    else
      out[length++] = static_cast<char>(byte);
  }
  out[length] = '\0';
}

void LogTextField(const char *format, const char (&field)[64])
{
  char text[MaxEscapedField];
  EscapeHeaderText(field, text);
  std::fprintf(stderr, format, text);
}

// The header's values are unsigned; the log shows them as signed ints.
// Many fields are enums filled straight from the stream with any 32-bit
// value, which an enum may not be read as: take the field's bytes instead.
template <typename Field>
int Signed(const Field &field)
{
  static_assert(sizeof(Field) == sizeof(std::uint32_t), "header fields are 32 bits");
  std::uint32_t value;
  std::memcpy(&value, &field, sizeof(value));
  return static_cast<int>(value);
}

void LogPageHeader(const cups_page_header_t *h)
{
  std::fputs("DEBUG: zeltopos StartPage ********************\n", stderr);
  LogTextField("DEBUG: MediaClass = \"%s\"\n", h->MediaClass);
  LogTextField("DEBUG: MediaColor = \"%s\"\n", h->MediaColor);
  LogTextField("DEBUG: MediaType  = \"%s\"\n", h->MediaType);
  LogTextField("DEBUG: OutputType = \"%s\"\n", h->OutputType);
  std::fprintf(stderr, "DEBUG: AdvanceDistance = %d\n", Signed(h->AdvanceDistance));
  std::fprintf(stderr, "DEBUG: AdvanceMedia  = %d\n", Signed(h->AdvanceMedia));
  std::fprintf(stderr, "DEBUG: Collate       = %d\n", Signed(h->Collate));
  std::fprintf(stderr, "DEBUG: CutMedia      = %d\n", Signed(h->CutMedia));
  std::fprintf(stderr, "DEBUG: Duplex        = %d\n", Signed(h->Duplex));
  std::fprintf(stderr, "DEBUG: HWResolution  = [ %d %d ]\n", Signed(h->HWResolution[0]),
               Signed(h->HWResolution[1]));
  std::fprintf(stderr, "DEBUG: ImagingBoundingBox = [ %d %d %d %d ]\n", Signed(h->ImagingBoundingBox[0]),
               Signed(h->ImagingBoundingBox[1]), Signed(h->ImagingBoundingBox[2]),
               Signed(h->ImagingBoundingBox[3]));
  std::fprintf(stderr, "DEBUG: InsertSheet   = %d\n", Signed(h->InsertSheet));
  std::fprintf(stderr, "DEBUG: Jog           = %d\n", Signed(h->Jog));
  std::fprintf(stderr, "DEBUG: LeadingEdge   = %d\n", Signed(h->LeadingEdge));
  std::fprintf(stderr, "DEBUG: Margins       = [ %d %d ]\n", Signed(h->Margins[0]), Signed(h->Margins[1]));
  std::fprintf(stderr, "DEBUG: ManualFeed    = %d\n", Signed(h->ManualFeed));
  std::fprintf(stderr, "DEBUG: MediaPosition = %d\n", Signed(h->MediaPosition));
  std::fprintf(stderr, "DEBUG: MediaWeight   = %d\n", Signed(h->MediaWeight));
  std::fprintf(stderr, "DEBUG: MirrorPrint   = %d\n", Signed(h->MirrorPrint));
  std::fprintf(stderr, "DEBUG: NegativePrint = %d\n", Signed(h->NegativePrint));
  std::fprintf(stderr, "DEBUG: NumCopies     = %d\n", Signed(h->NumCopies));
  std::fprintf(stderr, "DEBUG: Orientation   = %d\n", Signed(h->Orientation));
  std::fprintf(stderr, "DEBUG: OutputFaceUp  = %d\n", Signed(h->OutputFaceUp));
  std::fprintf(stderr, "DEBUG: PageSize      = [ %d %d ]\n", Signed(h->PageSize[0]), Signed(h->PageSize[1]));
  std::fprintf(stderr, "DEBUG: Separations   = %d\n", Signed(h->Separations));
  std::fprintf(stderr, "DEBUG: TraySwitch    = %d\n", Signed(h->TraySwitch));
  std::fprintf(stderr, "DEBUG: Tumble        = %d\n", Signed(h->Tumble));
  std::fprintf(stderr, "DEBUG: cupsWidth     = %d\n", Signed(h->cupsWidth));
  std::fprintf(stderr, "DEBUG: cupsHeight    = %d\n", Signed(h->cupsHeight));
  std::fprintf(stderr, "DEBUG: cupsMediaType = %d\n", Signed(h->cupsMediaType));
  std::fprintf(stderr, "DEBUG: cupsBitsPerColor = %d\n", Signed(h->cupsBitsPerColor));
  std::fprintf(stderr, "DEBUG: cupsBitsPerPixel = %d\n", Signed(h->cupsBitsPerPixel));
  std::fprintf(stderr, "DEBUG: cupsBytesPerLine = %d\n", Signed(h->cupsBytesPerLine));
  std::fprintf(stderr, "DEBUG: cupsColorOrder   = %d\n", Signed(h->cupsColorOrder));
  std::fprintf(stderr, "DEBUG: cupsColorSpace   = %d\n", Signed(h->cupsColorSpace));
  std::fprintf(stderr, "DEBUG: cupsCompression  = %d\n", Signed(h->cupsCompression));
}

// Looks up the current page size and logs it; false when no size record is
// found, which leaves the default geometry.
bool FindPageSize(ppd_file_t *ppd, float *left, float *right)
{
  const ppd_choice_t *choice = FindCurrentChoice(ppd, "PageSize");
  if (!choice)
    return false;

  const ppd_size_t *size = ppdPageSize(ppd, choice->choice);
  std::fprintf(stderr, "DEBUG: PaperSize = \"%s\"\n", choice->choice);
  if (!size)
    return false;

  std::fprintf(stderr, "DEBUG: width  = \"%f\"\n", static_cast<double>(size->width));
  std::fprintf(stderr, "DEBUG: height = \"%f\"\n", static_cast<double>(size->length));
  std::fprintf(stderr, "DEBUG: left   = \"%f\"\n", static_cast<double>(size->left));
  std::fprintf(stderr, "DEBUG: bottom = \"%f\"\n", static_cast<double>(size->bottom));
  std::fprintf(stderr, "DEBUG: right  = \"%f\"\n", static_cast<double>(size->right));
  std::fprintf(stderr, "DEBUG: top    = \"%f\"\n", static_cast<double>(size->top));
  *left = size->left;
  *right = size->right;
  return true;
}

// The page size as the user named it: a custom size with its dimensions
// ("Custom.100x200mm"), a fixed one by its keyword.
void FormatPageSizeName(const ppd_choice_t &choice, const ppd_size_t &record, char *name, std::size_t size)
{
  if (std::strcmp(choice.choice, "Custom") == 0)
  {
    // To a tenth of a millimetre: 283.46 pt reads as 100, not 99.9978.
    double width = std::round(static_cast<double>(record.width) * 254.0 / 72.0) / 10.0;
    double length = std::round(static_cast<double>(record.length) * 254.0 / 72.0) / 10.0;
    std::snprintf(name, size, "Custom.%gx%gmm", width, length);
  }
  else
    std::snprintf(name, size, "%s", choice.choice);
}

void SetPrintGeometry(ppd_file_t *ppd, const cups_page_header_t *header, PageStartJob &job, int *leftOffset,
                      int *printBytesPerLine)
{
  float left = 0.0f;
  float right = 0.0f;
  // The PPD is consulted only for lines wider than 80 bytes.
  bool haveSize = header->cupsBytesPerLine > 80 && FindPageSize(ppd, &left, &right);
  ComputePrintGeometry(header->cupsBytesPerLine, header->HWResolution[0], haveSize, left, right, leftOffset,
                       printBytesPerLine);
  char name[PPD_MAX_NAME + 32];
  if (PageSizeBeyondRange(ppd, job, name, sizeof(name)))
  {
    LimitPrintGeometryToHead(*leftOffset, job.HeadBytes, printBytesPerLine);
    // Once a job: copies and later pages of the same size say nothing new.
    if (!job.WideSizeReported)
      std::fprintf(stderr,
                   "WARNING: Page size %s is wider than the %d mm print head; only the part on the head is "
                   "printed.\n",
                   name, static_cast<int>(std::lround(job.HeadBytes * 8 * 25.4 / 203.0)));
    job.WideSizeReported = true;
  }
  std::fprintf(stderr, "DEBUG: LeftOffset = \"%d\"\n", *leftOffset);
  std::fprintf(stderr, "DEBUG: PrintBytesPerLine = \"%d\"\n", *printBytesPerLine);
}

} // namespace

PageStartJob ReadPageStartJob(ppd_file_t *ppd)
{
  PageStartJob job;
  const ppd_attr_t *attr = ppdFindAttr(ppd, "zelHeadDots", nullptr);
  long dots = attr && attr->value ? std::strtol(attr->value, nullptr, 10) : 0;
  if (dots >= 8 && dots <= 8L * MaxPrintBytesPerLine)
    job.HeadBytes = static_cast<int>(dots / 8);
  if (ppd->variable_sizes)
    job.MaxWidth = ppd->custom_max[0];
  return job;
}

bool PageSizeBeyondRange(ppd_file_t *ppd, const PageStartJob &job, char *name, std::size_t size)
{
  if (job.HeadBytes <= 0 || !(job.MaxWidth > 0.0f))
    return false;
  const ppd_choice_t *choice = FindCurrentChoice(ppd, "PageSize");
  const ppd_size_t *record = choice ? ppdPageSize(ppd, choice->choice) : nullptr;
  if (!record || !(record->width > job.MaxWidth))
    return false;
  if (name)
    FormatPageSizeName(*choice, *record, name, size);
  return true;
}

bool StartPage(ppd_file_t *ppd, const cups_page_header_t *header, EncoderState &state, PageStartJob &job)
{
  LogPageHeader(header);
  SendPageStartCommands(state);
  int leftOffset = 0;
  int printBytesPerLine = 0;
  SetPrintGeometry(ppd, header, job, &leftOffset, &printBytesPerLine);
  return BeginPage(state, header->cupsBytesPerLine, leftOffset, printBytesPerLine);
}
