// The vendor attributes' values as the encoder core's options, where each
// option comes from (job, printer default, built-in), and how finishings
// and wj-cut-document decide the document cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VendorOptions.h"

namespace
{

// Owns a CUPS option array for the length of a test. An empty list leaves the count 0 and the
// pointer null, which stands for nothing sent or nothing stored.
struct Values
{
  std::vector<std::pair<std::string, std::string>> pairs;
  int count = 0;
  cups_option_t *options = nullptr;

  Values(std::initializer_list<std::pair<std::string, std::string>> list) : pairs(list)
  {
    // cupsAddOption may move the array and returns the new count, so both are carried from call to
    // call. A name given twice keeps one entry with the later value.
    for (const auto &pair : pairs)
      count = cupsAddOption(pair.first.c_str(), pair.second.c_str(), count, &options);
  }
  ~Values() { cupsFreeOptions(count, options); }
  // A copy would hold the same array pointer, and the two destructors would free it twice.
  Values(const Values &) = delete;
  Values &operator=(const Values &) = delete;
};

// Keeps only the option values; a test that also checks where they came from calls
// ResolveJobOptions itself.
JobOptions Resolve(const Values &job, const Values &defaults, JobFinishings finishings = JobFinishings::NotSent)
{
  return ResolveJobOptions(job.count, job.options, defaults.count, defaults.options, finishings).Options;
}

} // namespace

TEST(OptionMapping, EveryValueOfEveryAttribute)
{
  const struct
  {
    const char *name, *text;
    // A pointer to member lets one loop check a different field of JobOptions in each row.
    int JobOptions::*field;
    int value;
  } cases[] = {
      {"wj-blank-lines", "print-all", &JobOptions::CutPosition, 3},
      {"wj-blank-lines", "skip-top", &JobOptions::CutPosition, 1},
      {"wj-blank-lines", "skip-bottom", &JobOptions::CutPosition, 0},
      {"wj-blank-lines", "skip-both", &JobOptions::CutPosition, 2},
      {"wj-cut-document", "none", &JobOptions::CutDoc, 0},
      {"wj-cut-document", "partial-before", &JobOptions::CutDoc, 1},
      {"wj-cut-document", "full-before", &JobOptions::CutDoc, 2},
      {"wj-cut-document", "partial-after", &JobOptions::CutDoc, 3},
      {"wj-cut-document", "full-after", &JobOptions::CutDoc, 4},
      {"wj-cut-page", "none", &JobOptions::CutPage, 0},
      {"wj-cut-page", "partial", &JobOptions::CutPage, 1},
      {"wj-cut-page", "full", &JobOptions::CutPage, 2},
      {"wj-top-of-form", "true", &JobOptions::TopOfForm, 45},
      {"wj-top-of-form", "on", &JobOptions::TopOfForm, 45}, // an HTML checkbox
      {"wj-top-of-form", "false", &JobOptions::TopOfForm, 0},
      {"wj-buzzer", "off", &JobOptions::Buzzer, 0},
      {"wj-buzzer", "before", &JobOptions::Buzzer, 1},
      {"wj-buzzer", "after", &JobOptions::Buzzer, 2},
      {"wj-buzzer-pattern", "0", &JobOptions::BuzPattern, 0},
      {"wj-buzzer-pattern", "5", &JobOptions::BuzPattern, 5},
      {"wj-buzzer-repeat", "1", &JobOptions::BuzRepeat, 1},
      {"wj-buzzer-repeat", "10", &JobOptions::BuzRepeat, 10},
      {"wj-drawer-1", "before", &JobOptions::Drawer1, 1},
      {"wj-drawer-1", "after", &JobOptions::Drawer1, 2},
      {"wj-drawer-2", "after", &JobOptions::Drawer2, 2},
      {"wj-drawer-1-pulse", "50", &JobOptions::TimeOfPulseDrawer1, 50},
      {"wj-drawer-1-pulse", "333", &JobOptions::TimeOfPulseDrawer1, 333},
      {"wj-drawer-2-pulse", "500", &JobOptions::TimeOfPulseDrawer2, 500},
  };
  for (const auto &c : cases)
  {
    // The attribute is sent alone with no printer defaults, so a value that was ignored shows up
    // as the built-in one: a pulse of 333 would read back as 100.
    Values job{{c.name, c.text}};
    EXPECT_EQ(Resolve(job, Values{}).*c.field, c.value) << c.name << "=" << c.text;
    // The same value as the text the printer's attributes show.
    const VendorAttribute *attribute = FindVendorAttribute(c.name);
    ASSERT_NE(attribute, nullptr);
    char text[64];
    // The number goes to text and back, and only the number has to match. The text may differ from
    // the one sent: "true" and "on" both give 45, which has a single text form.
    FormatVendorValue(*attribute, c.value, text, sizeof(text));
    // No row expects -1, so a parse that stored nothing cannot pass for a match.
    int reparsed = -1;
    EXPECT_TRUE(ParseVendorValue(*attribute, text, &reparsed)) << text;
    EXPECT_EQ(reparsed, c.value);
  }
}

TEST(OptionMapping, ValuesThatAreNotSupported)
{
  // Keywords match in full and by case, and the encoder's own numbers, such as 3 for a page cut,
  // are no substitute for them. Pulse lengths are tried just outside both ends of 50 to 500, and
  // with a leading space, an exponent and more digits than an int holds. A repeat of 6 is refused
  // although 10 is accepted, because the repeats are a list and not a range.
  const struct
  {
    const char *name, *text;
  } cases[] = {
      {"wj-blank-lines", "skip"},     {"wj-blank-lines", "Skip-Both"}, {"wj-cut-document", ""},
      {"wj-cut-page", "3"},           {"wj-top-of-form", "yes"},       {"wj-top-of-form", "45"},
      {"wj-buzzer", "1"},             {"wj-buzzer-pattern", "6"},      {"wj-buzzer-pattern", "-1"},
      {"wj-buzzer-pattern", "1x"},    {"wj-buzzer-repeat", "6"},       {"wj-buzzer-repeat", "0"},
      {"wj-drawer-1-pulse", "49"},    {"wj-drawer-1-pulse", "501"},    {"wj-drawer-2-pulse", " 100"},
      {"wj-drawer-2-pulse", "1e2"},   {"wj-drawer-2-pulse", "99999999999"},
  };
  for (const auto &c : cases)
  {
    const VendorAttribute *attribute = FindVendorAttribute(c.name);
    // Ends the test here on an unknown name, before the null pointer is dereferenced below.
    ASSERT_NE(attribute, nullptr);
    // The marker must survive: a refused text leaves the caller's value untouched, so a value set
    // beforehand still holds.
    int value = -7;
    EXPECT_FALSE(ParseVendorValue(*attribute, c.text, &value)) << c.name << "=" << c.text;
    EXPECT_EQ(value, -7);
  }
}

TEST(OptionMapping, JobThenPrinterDefaultThenBuiltIn)
{
  // Nothing stored, nothing sent: the built-in defaults of the printer
  // description's defaults.
  JobOptions builtIn = Resolve(Values{}, Values{});
  EXPECT_EQ(builtIn.CutPosition, 2);
  EXPECT_EQ(builtIn.CutDoc, 3);
  EXPECT_EQ(builtIn.CutPage, 1);
  EXPECT_EQ(builtIn.TopOfForm, 0);
  EXPECT_EQ(builtIn.Buzzer, 0);
  EXPECT_EQ(builtIn.BuzPattern, 1);
  EXPECT_EQ(builtIn.BuzRepeat, 1);
  EXPECT_EQ(builtIn.Drawer1, 0);
  EXPECT_EQ(builtIn.Drawer2, 0);
  EXPECT_EQ(builtIn.TimeOfPulseDrawer1, 100);
  EXPECT_EQ(builtIn.TimeOfPulseDrawer2, 100);

  // Each attribute takes a different path: the buzzer is valid in both places, the pulse is bad
  // only in the job, and the page cut is bad in the stored default and absent from the job.
  Values defaults{{"wj-buzzer", "after"}, {"wj-drawer-1-pulse", "200"}, {"wj-cut-page", "sideways"}};
  Values job{{"wj-buzzer", "before"}, {"wj-drawer-1-pulse", "bogus"}};
  ResolvedOptions resolved = ResolveJobOptions(job.count, job.options, defaults.count, defaults.options,
                                               JobFinishings::NotSent);
  EXPECT_EQ(resolved.Options.Buzzer, 1);               // the job's
  EXPECT_EQ(resolved.Options.TimeOfPulseDrawer1, 200); // an unsupported job value is never taken
  EXPECT_EQ(resolved.Options.CutPage, 1);              // a bad stored default falls back
  const auto &attributes = GetVendorAttributes();
  // Sources and BadDefault run parallel to GetVendorAttributes, so one index serves all three.
  for (std::size_t i = 0; i < attributes.size(); ++i)
  {
    std::string name = attributes[i].Name;
    OptionSource want = name == "wj-buzzer"           ? OptionSource::Job
                        : name == "wj-drawer-1-pulse" ? OptionSource::PrinterDefault
                                                      : OptionSource::BuiltInDefault;
    EXPECT_EQ(resolved.Sources[i], want) << name;
    // The flag reports a stored default that could not be used. The bad pulse length sent with the
    // job does not set it, since the stored 200 was fine.
    EXPECT_EQ(resolved.BadDefault[i], name == "wj-cut-page") << name;
  }
}

TEST(OptionMapping, FinishingsAndTheDocumentCut)
{
  // In the cut numbers, 1 and 2 cut before the job, 3 and 4 after it, and the even ones are full
  // cuts. Trim therefore turns a default of 2 into 4, keeping the full cut but moving it to the
  // end, and a default of 0 into 3, the partial cut. A value sent with the job is taken unchanged,
  // even 0 against trim.
  const struct
  {
    const char *jobCut;     // wj-cut-document sent with the job, or null
    const char *defaultCut; // the printer's wj-cut-document-default, or null
    JobFinishings finishings;
    int cutDoc;
  } cases[] = {
      {nullptr, nullptr, JobFinishings::NotSent, 3},          // neither: the default
      {nullptr, "full-before", JobFinishings::NotSent, 2},
      {nullptr, nullptr, JobFinishings::Trim, 3},             // trim: a cut after the job
      {nullptr, "full-after", JobFinishings::Trim, 4},        // ... of the default's kind
      {nullptr, "full-before", JobFinishings::Trim, 4},
      {nullptr, "none", JobFinishings::Trim, 3},
      {nullptr, "partial-after", JobFinishings::None, 0},     // none: no cut
      {nullptr, "full-before", JobFinishings::None, 0},
      {"full-before", nullptr, JobFinishings::Trim, 2},       // both: wj-cut-document decides
      {"none", nullptr, JobFinishings::Trim, 0},
      {"partial-after", nullptr, JobFinishings::None, 3},
  };
  for (const auto &c : cases)
  {
    // A null leaves the option out altogether, which differs from sending an empty value. Values
    // cannot be copied; this compiles because the chosen temporary is built directly in the
    // variable.
    Values job = c.jobCut ? Values{{"wj-cut-document", c.jobCut}} : Values{};
    Values defaults = c.defaultCut ? Values{{"wj-cut-document", c.defaultCut}} : Values{};
    EXPECT_EQ(Resolve(job, defaults, c.finishings).CutDoc, c.cutDoc)
        << (c.jobCut ? c.jobCut : "-") << " / " << (c.defaultCut ? c.defaultCut : "-") << " / "
        << static_cast<int>(c.finishings);
  }
}

TEST(OptionMapping, DefaultNames)
{
  // The pointers are compared, so both lookups must return the same table entry and not merely an
  // equal one.
  EXPECT_EQ(FindVendorAttributeByDefaultName("wj-drawer-1-default"), FindVendorAttribute("wj-drawer-1"));
  // The whole name before the suffix has to match; stopping at the shorter wj-drawer-1 would
  // return the drawer's entry instead of its pulse length.
  EXPECT_EQ(FindVendorAttributeByDefaultName("wj-drawer-1-pulse-default"), FindVendorAttribute("wj-drawer-1-pulse"));
  // Without the suffix, a valid attribute name is not a default's name. The next two have the
  // suffix but leave an empty name and one that is not a vendor attribute.
  EXPECT_EQ(FindVendorAttributeByDefaultName("wj-drawer-1"), nullptr);
  EXPECT_EQ(FindVendorAttributeByDefaultName("-default"), nullptr);
  EXPECT_EQ(FindVendorAttributeByDefaultName("media-default"), nullptr);
}
