// PNG, JPEG and the sample PDF through the app: the paper the fake printer
// would print, decoded by the preview tool's reader, against the expected
// picture within the renderers' tolerance (RendererRadius in AppHarness.h).
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

using namespace wjapp;

namespace
{

// A test card as wide as the 80 mm head at 203 dpi: frame, bars from one
// to eight dots, a checkerboard, a disc and large text.
constexpr const char *TestCard = R"(%!PS
<< /PageSize [204.26 113.5] >> setpagedevice
0 setgray
3 setlinewidth 2 2 200.26 109.5 rectstroke
0 1 7 { /i exch def i 11 mul 10 add 12 i 1 add 0.3547 mul 80 rectfill } for
0 1 5 { /i exch def 0 1 3 { /j exch def i j add 2 mod 0 eq { 110 i 8 mul add 20 j 8 mul add 8 8 rectfill } if } for } for
182 36 15 0 360 arc fill
/Helvetica-Bold findfont 20 scalefont setfont 105 70 moveto (No. 42) show
showpage
)";

std::string RenderTestCard(const std::string &device, const std::string &extension)
{
  std::string dir = PrivateDir("card");
  std::string ps = dir + "/card.ps", out = dir + "/card." + extension;
  WriteBytes(ps, Bytes(TestCard, TestCard + std::char_traits<char>::length(TestCard)));
  ProcessLaunch launch;
  launch.argv = {FindProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r203", "-g576x320",
               "-sDEVICE=" + device, "-dJPEGQ=90", "-sOutputFile=" + out, ps};
  launch.cwd = dir;
  RunResult run = RunAsServerUser(launch, 60);
  return run.status == 0 ? out : "";
}

// The rows of a raw PBM (P4): set bit black, leftmost in bit 7.  The
// header's fields may be separated by comment lines.
std::vector<Bytes> ReadPbm(const std::string &path)
{
  Bytes file = ReadFileBytes(path);
  std::size_t at = 0;
  auto field = [&]() {
    std::string token;
    while (at < file.size())
    {
      char c = static_cast<char>(file[at]);
      if (c == '#')
        while (at < file.size() && file[at] != '\n')
          ++at;
      else if (std::isspace(static_cast<unsigned char>(c)))
      {
        ++at;
        if (!token.empty())
          break;
      }
      else
      {
        token += c;
        ++at;
      }
    }
    return token;
  };
  if (field() != "P4")
    return {};
  int width = std::atoi(field().c_str()), height = std::atoi(field().c_str());
  std::size_t stride = static_cast<std::size_t>(width + 7) / 8;
  std::vector<Bytes> rows;
  for (int y = 0; y < height && at + stride <= file.size(); ++y, at += stride)
    rows.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + stride));
  return rows;
}

struct PictureCase
{
  const char *name;
  const char *format;
};

void PrintTo(const PictureCase &c, std::ostream *out)
{
  *out << c.name;
}

class Pictures : public ::testing::TestWithParam<PictureCase>
{
};

TEST_P(Pictures, PaperMatchesTheExpectedPicture)
{
  const PictureCase &c = GetParam();
  Bytes document;
  std::vector<Bytes> expected;
  if (std::string(c.format) == "application/pdf")
  {
    document = ReadFileBytes(SourcePath("samples/receipt.pdf"));
    // The sample raster is this PDF through CUPS's own chain with the PPD.
    expected = InkRows(SampleReceipt().rows);
  }
  else
  {
    bool png = std::string(c.format) == "image/png";
    std::string path = RenderTestCard(png ? "pnggray" : "jpeggray", png ? "png" : "jpg");
    std::string pbm = RenderTestCard("pbmraw", "pbm");
    ASSERT_FALSE(path.empty() || pbm.empty()) << "Ghostscript could not draw the test card";
    document = ReadFileBytes(path);
    expected = InkRows(ReadPbm(pbm));
  }
  ASSERT_FALSE(expected.empty());

  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  std::string error;
  PageGeometry geometry = FindMedia(app.uri, 8000, 15000, &error);
  ASSERT_EQ(error, "");
  PrintedJob job = PrintAndCollect(app.uri, app.device, document, c.format, MediaAttributes(geometry));
  ASSERT_EQ(job.error, "") << app.server.Log();
  Paper paper = DecodeStream(job.bytes);
  ASSERT_TRUE(paper.ok) << paper.error;
  EXPECT_EQ(ComparePictures(InkRows(paper), expected, RendererRadius, RendererStrayShare), "");
  // The job end of the defaults: one partial cut after the receipt.
  EXPECT_EQ(paper.partialCuts, 1);
  EXPECT_EQ(paper.fullCuts, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, Pictures,
                         ::testing::Values(PictureCase{"Png", "image/png"}, PictureCase{"Jpeg", "image/jpeg"},
                                           PictureCase{"SamplePdf", "application/pdf"}),
                         [](const ::testing::TestParamInfo<PictureCase> &row) { return std::string(row.param.name); });

} // namespace
