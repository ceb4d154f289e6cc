// One table of defaults, the app's (app/VendorOptions.cpp), and both sides
// against it: each PPD's default choices, read with libcups as the filter
// reads them, and the -default attributes each driver of the running app
// serves, with finishings-default (trim: the default cut falls after the
// job, so that a driverless client asking for the default trims).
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

} // namespace
