// wj5300pos-view: shows what a printer command stream from the filter would
// do, as a listing of its commands and as a PNG of the printed paper.
#include "CommandStream.h"
#include "PaperPng.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

const char Usage[] = "usage: wj5300pos-view [--list] [--png FILE] [--paper 58|80] [STREAM]\n"
                     "Reads a wj5300pos printer command stream from STREAM, or from standard\n"
                     "input when STREAM is absent or -, and shows what the printer would do.\n"
                     "  --list      one line per command (byte offset, name, parameters), then\n"
                     "              a summary; the default when --png is not given\n"
                     "  --png FILE  the printed paper as a PNG, one pixel per dot at 203 dpi,\n"
                     "              cuts dashed across it, drawer pulses and buzzer in the margin\n"
                     "  --paper MM  the roll the stream was made for, 58 or 80: the paper is drawn\n"
                     "              as wide as that roll's print head (384 or 576 dots).  Without\n"
                     "              it the roll is inferred from the widest band: 80 mm when a\n"
                     "              band reaches past the 58 mm head's 48 bytes or there is no\n"
                     "              band, else 58 mm.  A band wider still widens the paper.  The\n"
                     "              listing's summary names the roll and why\n"
                     "Exit status: 0 for a well-formed stream, 1 for a malformed stream (what\n"
                     "came before the bad byte is still listed and drawn), 2 for usage or I/O\n"
                     "errors.\n";

// ParseArguments fills this in. When it succeeds, list is set or pngPath is non-empty, so main has
// at least one output to produce.
struct ViewOptions
{
  bool help = false;
  bool list = false;
  std::string pngPath;
  std::string inputPath;
  int paper = 0; // mm; 0: inferred from the stream
};

// "58" or "80" into *millimetres; false for anything else.
bool ParsePaper(const std::string &text, int *millimetres)
{
  // The whole text is compared, so "058" and "58mm" are refused, and *millimetres is left
  // untouched on failure.
  if (text != "58" && text != "80")
    return false;
  *millimetres = text == "58" ? 58 : 80;
  return true;
}

// Parses the arguments; false on a usage error.
bool ParseArguments(int argc, char *argv[], ViewOptions *options)
{
  // Kept apart from inputPath because an empty argument is accepted as the stream and leaves the
  // path empty; the flag still makes a second operand a usage error.
  bool inputSeen = false;
  for (int i = 1; i < argc; ++i)
  {
    std::string arg = argv[i];
    // A bare --png or --paper as the last argument fails its i + 1 < argc test, matches no later
    // branch because of its leading dash, and ends as a usage error. --help does not stop the
    // loop, so a bad argument after it still fails.
    if (arg == "--help" || arg == "-h")
      options->help = true;
    else if (arg == "--list")
      options->list = true;
    else if (arg == "--png" && i + 1 < argc)
      options->pngPath = argv[++i];
    else if (arg.rfind("--png=", 0) == 0 && arg.size() > 6)
      options->pngPath = arg.substr(6);
    else if (arg == "--paper" && i + 1 < argc)
    {
      if (!ParsePaper(argv[++i], &options->paper))
        return false;
    }
    else if (arg.rfind("--paper=", 0) == 0)
    {
      // 8 is the length of "--paper=": "--paper=58" yields "58", while a bare "--paper=" yields an
      // empty text that ParsePaper refuses.
      if (!ParsePaper(arg.substr(8), &options->paper))
        return false;
    }
    else if ((arg == "-" || arg[0] != '-') && !inputSeen)
    {
      options->inputPath = arg;
      inputSeen = true;
    }
    else
      return false;
  }
  // Runs after the loop so that the order of --list and --png does not matter.
  if (options->pngPath.empty())
    options->list = true;
  return true;
}

// Reads the whole stream, up to one byte more than the reader takes so that
// an oversized stream is reported rather than silently cut.
bool ReadStream(const std::string &path, std::vector<std::uint8_t> *bytes, std::string *error)
{
  bool useStdin = path.empty() || path == "-";
  FILE *in = useStdin ? stdin : std::fopen(path.c_str(), "rb");
  if (!in)
  {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), in)) > 0)
  {
    bytes->insert(bytes->end(), chunk, chunk + got);
    // Tested after the append, so the buffer can pass the limit by up to one chunk. The limit is
    // 256 full chunks: a stream of exactly that size reads on to its end, and one more byte stops
    // the loop.
    if (bytes->size() > MaxStreamBytes)
      break;
  }
  // fread returns 0 both at end of file and on an error; only ferror tells them apart, and it has
  // to be asked before fclose ends the stream.
  bool failed = std::ferror(in) != 0;
  if (!useStdin)
    std::fclose(in);
  if (failed)
  {
    *error = "cannot read " + (useStdin ? std::string("standard input") : path);
    return false;
  }
  return true;
}

// Lists the commands and the summary on standard output.  Stops at the
// first failed write; false with *error set when anything was lost.
bool WriteListing(const StreamParse &parse, std::string *error)
{
  // Holds the errno of the first failure, and 0 means none so far; every later step is skipped
  // once it is set, so the first reason is the one reported.
  int failure = 0;
  for (const StreamCommand &command : parse.commands)
    if (std::printf("%s\n", FormatListingLine(command).c_str()) < 0)
    {
      failure = errno;
      break;
    }
  if (failure == 0 && std::printf("%s", FormatSummary(SummariseStream(parse)).c_str()) < 0)
    failure = errno;
  // printf may only fill the buffer, so a full disk can first show up at this flush.
  if (failure == 0 && std::fflush(stdout) != 0)
    failure = errno;
  // The stream's error flag carries no errno of its own, hence the general EIO.
  if (failure == 0 && std::ferror(stdout))
    failure = EIO;
  if (failure == 0)
    return true;
  *error = std::string("cannot write standard output: ") + std::strerror(failure);
  return false;
}

} // namespace

// Exit status 2 outranks 1: lost output or an unwritable PNG hides the status of a malformed
// stream.
int main(int argc, char *argv[])
{
  ViewOptions options;
  if (!ParseArguments(argc, argv, &options))
  {
    std::fputs(Usage, stderr);
    return 2;
  }
  if (options.help)
  {
    std::fputs(Usage, stdout);
    return 0;
  }

  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadStream(options.inputPath, &bytes, &error))
  {
    std::fprintf(stderr, "wj5300pos-view: %s\n", error.c_str());
    return 2;
  }

  StreamParse parse;
  bool wellFormed = ParseCommandStream(bytes.data(), bytes.size(), &parse);
  // Has to come before both outputs, since the summary names the roll and the decoded paper takes
  // its width from it.
  if (options.paper != 0)
    SetPaperRoll(&parse, options.paper, false);

  int status = wellFormed ? 0 : 1;
  // Remembered rather than returned at once, so that a failed listing does not keep the PNG from
  // being written.
  bool outputLost = false;
  if (options.list && !WriteListing(parse, &error))
  {
    std::fprintf(stderr, "wj5300pos-view: %s\n", error.c_str());
    outputLost = true;
  }
  if (!options.pngPath.empty())
  {
    PaperBitmap paper;
    // A paper that is too long still leaves the rows that fit, so the picture is written anyway
    // and only the status changes.
    if (!DecodePaper(parse, &paper))
    {
      std::fprintf(stderr, "wj5300pos-view: %s\n", paper.error.c_str());
      status = 1;
    }
    if (!WritePaperPng(parse, paper, options.pngPath, &error))
    {
      std::fprintf(stderr, "wj5300pos-view: %s\n", error.c_str());
      return 2;
    }
  }
  if (outputLost)
    return 2;

  if (!wellFormed)
    std::fprintf(stderr, "wj5300pos-view: %s\n", parse.error.c_str());
  return status;
}
