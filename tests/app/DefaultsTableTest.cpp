// One table of defaults, the app's (app/VendorOptions.cpp), and both sides
// against it: each PPD's default choices, read with libcups as the filter
// reads them, and the -default attributes each driver of the running app
// serves, with finishings-default (trim: the default cut falls after the
// job, so that a driverless client asking for the default trims), which
// then follows the printer's stored document cut.
#include "AppHarness.h"

#include "OptionLookup.h"
#include "VendorOptions.h"

#include <gtest/gtest.h>

using namespace wjapp;

namespace
{

struct DriverCase
{
  const char *driver;
  const char *ppd;
};

const DriverCase Drivers[] = {
    {"wj5300pos_80mm", "ppd/wj5300pos.ppd"},
    {"wj5300pos_58mm", "ppd/wj5300pos-58mm.ppd"},
};

TEST(DefaultsTable, PpdDefaultsAreTheAppsTable)
{
  const JobOptions table = DefaultJobOptions();
  for (const DriverCase &c : Drivers)
  {
    SCOPED_TRACE(c.ppd);
    ppd_file_t *ppd = ppdOpenFile(SourcePath(c.ppd).c_str());
    ASSERT_NE(ppd, nullptr);
    ppdMarkDefaults(ppd);
    const JobOptions fromPpd = ReadJobOptions(ppd);
    ppdClose(ppd);
    for (const VendorAttribute &attribute : GetVendorAttributes())
    {
      char ppdText[64], tableText[64];
      FormatVendorValue(attribute, fromPpd.*attribute.Field, ppdText, sizeof(ppdText));
      FormatVendorValue(attribute, table.*attribute.Field, tableText, sizeof(tableText));
      EXPECT_EQ(fromPpd.*attribute.Field, table.*attribute.Field)
          << attribute.Name << ": the PPD's default is " << ppdText << ", the app's " << tableText;
    }
  }
}

TEST(DefaultsTable, EachDriverServesTheTable)
{
  for (const DriverCase &c : Drivers)
  {
    SCOPED_TRACE(c.driver);
    AppWithPrinter app;
    ASSERT_EQ(StartAppWithPrinter(app, c.driver), "");
    IppPtr printer = GetPrinterAttributes(app.uri);
    ASSERT_NE(printer, nullptr);
    for (const VendorAttribute &attribute : GetVendorAttributes())
    {
      std::string name = std::string(attribute.Name) + "-default";
      ipp_attribute_t *served = ippFindAttribute(printer.get(), name.c_str(), IPP_TAG_ZERO);
      ASSERT_NE(served, nullptr) << name;
      char text[64];
      ippAttributeString(served, text, sizeof(text));
      EXPECT_STREQ(text, attribute.DefaultText) << name;
    }
    for (const char *name : {"finishings-default", "finishing-col-default"})
    {
      ipp_attribute_t *served = ippFindAttribute(printer.get(), name, IPP_TAG_ZERO);
      ASSERT_NE(served, nullptr) << name;
      EXPECT_EQ(ippGetCount(served), 1) << name;
      // And only once: a second attribute of the name is not PAPPL's none.
      EXPECT_EQ(ippFindNextAttribute(printer.get(), name, IPP_TAG_ZERO), nullptr) << name;
    }
    char finishings[64], template_[128];
    ippAttributeString(ippFindAttribute(printer.get(), "finishings-default", IPP_TAG_ENUM), finishings,
                       sizeof(finishings));
    ippAttributeString(ippFindAttribute(printer.get(), "finishing-col-default", IPP_TAG_BEGIN_COLLECTION),
                       template_, sizeof(template_));
    EXPECT_STREQ(finishings, "trim");
    EXPECT_STREQ(template_, "{finishing-template=trim}");
  }
}

std::string ServedText(const IppPtr &printer, const char *name)
{
  char text[256] = "";
  ippAttributeString(ippFindAttribute(printer.get(), name, IPP_TAG_ZERO), text, sizeof(text));
  return text;
}

// The finishings defaults follow the printer's stored document cut, set
// through Set-Printer-Attributes and loaded from the saved state, so that a
// driverless client copying them cuts as the stored default says.
TEST(DefaultsTable, FinishingsDefaultFollowsTheStoredCut)
{
  struct Case
  {
    const char *cut; // wj-cut-document-default
    const char *finishings;
  };
  // "none" last: the job below prints with it, after a restart.
  const Case cases[] = {
      {"full-after", "trim"},
      {"partial-before", "none"},
      {"partial-after", "trim"},
      {"none", "none"},
  };
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  const std::string database = ServedText(GetPrinterAttributes(app.uri), "finishing-col-database");
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.cut);
    RunResult modified =
        RunAppCommand(app.server, {"modify", "-d", app.name, "-o", std::string("wj-cut-document=") + c.cut});
    ASSERT_EQ(modified.status, 0) << modified.output << app.server.Log();
    IppPtr printer = GetPrinterAttributes(app.uri);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(ServedText(printer, "wj-cut-document-default"), c.cut);
    EXPECT_EQ(ServedText(printer, "finishings-default"), c.finishings);
    EXPECT_EQ(ServedText(printer, "finishing-col-default"),
              std::string("{finishing-template=") + c.finishings + "}");
    EXPECT_EQ(ServedText(printer, "finishing-col-database"), database);
  }

  int port = app.server.port;
  StopAppServer(app.server);
  ASSERT_EQ(StartAppServer(app.server, port), "");
  IppPtr printer = GetPrinterAttributes(app.uri);
  ASSERT_NE(printer, nullptr) << app.server.Log();
  const std::string served = ServedText(printer, "finishings-default");
  EXPECT_EQ(served, "none") << "after a restart";

  std::string error;
  PageGeometry geometry = FindMedia(app.uri, 8000, 15000, &error);
  ASSERT_EQ(error, "");
  Picture page = Fit(SampleReceipt(), 72, AppPageHeader(geometry).cupsHeight);
  JobAttributes attributes = MediaAttributes(geometry);
  attributes.push_back({"finishings", served});
  PrintedJob job =
      PrintAndCollect(app.uri, app.device, AppRaster({page}, geometry), "image/pwg-raster", attributes);
  ASSERT_EQ(job.error, "") << app.server.Log();
  Paper paper = DecodeStream(job.bytes);
  ASSERT_TRUE(paper.ok) << paper.error;
  EXPECT_EQ(paper.partialCuts + paper.fullCuts, 0) << "finishings " << served;
}

} // namespace
