// Which vendor values of an IPP request are refused: wrong syntax, more
// than one value, or a value outside -supported; the job's own names in
// job requests, the -default names in Set-Printer-Attributes and
// Create-Printer; and the printer settings that PAPPL cannot take.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "RequestRefusal.h"

namespace
{

std::set<std::string> Refused(ipp_t *request)
{
  RefusedAttributes refused;
  bool any = FindRefusedAttributes(request, refused);
  std::set<std::string> names;
  for (std::size_t i = 0; i < refused.Count; ++i)
    names.insert(ippGetName(refused.Attributes[i]));
  EXPECT_EQ(any, !names.empty());
  return names;
}

ipp_t *JobRequest(ipp_op_t operation)
{
  ipp_t *request = ippNewRequest(operation);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/ipp/print/r");
  return request;
}

} // namespace

TEST(Validation, JobValues)
{
  ipp_t *request = JobRequest(IPP_OP_PRINT_JOB);
  // Supported ones.
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "wj-blank-lines", nullptr, "print-all");
  ippAddBoolean(request, IPP_TAG_JOB, "wj-top-of-form", 1);
  ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "wj-buzzer-repeat", 10);
  ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "wj-drawer-2-pulse", 500);
  // Standard and unknown attributes are PAPPL's business.
  ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 9999);
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "wj-unknown", nullptr, "x");
  // A -default name in a job request is no job attribute.
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "wj-buzzer-default", nullptr, "loud");
  EXPECT_TRUE(Refused(request).empty());

  // Unsupported: a keyword not offered, the wrong syntax (a name, an
  // integer as keyword, a keyword for a boolean), two values, out of range,
  // not in the list.
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "wj-buzzer", nullptr, "loud");
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, "wj-cut-page", nullptr, "full");
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "wj-buzzer-pattern", nullptr, "1");
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "wj-drawer-2", nullptr, "true");
  const char *twoCuts[] = {"none", "full-after"};
  ippAddStrings(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "wj-cut-document", 2, nullptr, twoCuts);
  ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "wj-drawer-1-pulse", 501);
  ippAddRange(request, IPP_TAG_JOB, "wj-drawer-2-pulse", 50, 60);
  EXPECT_EQ(Refused(request),
            (std::set<std::string>{"wj-buzzer", "wj-cut-page", "wj-buzzer-pattern", "wj-drawer-2",
                                   "wj-cut-document", "wj-drawer-1-pulse", "wj-drawer-2-pulse"}));
  ippDelete(request);

  // The boolean as a keyword, the integer list with a value outside it.
  request = JobRequest(IPP_OP_VALIDATE_JOB);
  ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "wj-top-of-form", nullptr, "true");
  ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "wj-buzzer-repeat", 7);
  EXPECT_EQ(Refused(request), (std::set<std::string>{"wj-top-of-form", "wj-buzzer-repeat"}));
  ippDelete(request);
}

TEST(Validation, PrinterDefaults)
{
  ipp_t *request = JobRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "wj-cut-document-default", nullptr, "full-after");
  ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "wj-drawer-1-pulse-default", 200);
  ippAddBoolean(request, IPP_TAG_PRINTER, "wj-top-of-form-default", 0);
  EXPECT_TRUE(Refused(request).empty());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "wj-blank-lines-default", nullptr, "skip");
  ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "wj-drawer-2-pulse-default", 20);
  EXPECT_EQ(Refused(request), (std::set<std::string>{"wj-blank-lines-default", "wj-drawer-2-pulse-default"}));
  ippDelete(request);
}

// PAPPL 1.3.1 imports media collections without a check of its own: a size
// libcups cannot find ends the server through a null pointer.
TEST(Validation, MediaDefaultsPapplCannotImport)
{
  struct Case
  {
    const char *what;
    const char *sizeName; // nullptr: none
    ipp_tag_t sizeNameTag;
    int x, y; // media-size, when sizeName is nullptr and x or y set
    bool refused;
  };
  const Case cases[] = {
      {"known name", "oe_80x1000mm_80x1000mm", IPP_TAG_KEYWORD, 0, 0, false},
      {"custom name", "custom_80x400mm_80x400mm", IPP_TAG_KEYWORD, 0, 0, false},
      {"unknown name", "bogus", IPP_TAG_KEYWORD, 0, 0, true},
      {"empty name", "", IPP_TAG_KEYWORD, 0, 0, true},
      {"name as an integer", nullptr, IPP_TAG_INTEGER, 0, 0, true},
      {"size", nullptr, IPP_TAG_ZERO, 8000, 100000, false},
      {"zero width", nullptr, IPP_TAG_ZERO, 0, 100000, true},
      {"negative length", nullptr, IPP_TAG_ZERO, 8000, -1, true},
      {"no size at all", nullptr, IPP_TAG_ZERO, 0, 0, false},
  };
  for (const Case &c : cases)
  {
    for (const char *attribute : {"media-col-default", "media-col-ready"})
    {
      SCOPED_TRACE(std::string(c.what) + ", " + attribute);
      ipp_t *col = ippNew();
      if (c.sizeName)
        ippAddString(col, IPP_TAG_ZERO, c.sizeNameTag, "media-size-name", nullptr, c.sizeName);
      else if (c.sizeNameTag == IPP_TAG_INTEGER)
        ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-size-name", 80);
      else if (c.x || c.y)
      {
        ipp_t *size = ippNew();
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", c.x);
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", c.y);
        ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
        ippDelete(size);
      }
      ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, "main-roll");
      for (ipp_op_t operation : {IPP_OP_SET_PRINTER_ATTRIBUTES, IPP_OP_CREATE_PRINTER})
      {
        ipp_t *request = JobRequest(operation);
        ippAddCollection(request, IPP_TAG_PRINTER, attribute, col);
        EXPECT_EQ(Refused(request), c.refused ? std::set<std::string>{attribute} : std::set<std::string>{})
            << ippOpString(operation);
        ippDelete(request);
      }
      // A job's media-col is PAPPL's own to check, against media-supported.
      ipp_t *request = JobRequest(IPP_OP_PRINT_JOB);
      ippAddCollection(request, IPP_TAG_JOB, "media-col", col);
      EXPECT_TRUE(Refused(request).empty());
      ippDelete(request);
      ippDelete(col);
    }
  }
}

// PAPPL 1.3.1 copies a media collection's source and type as strings: one
// of another syntax is a null string, whether in a job or in the printer's
// defaults.
TEST(Validation, MediaSourceAndTypeMustBeStrings)
{
  struct Case
  {
    const char *member;
    bool asInteger;
    bool refused;
  };
  const Case cases[] = {
      {"media-source", false, false},
      {"media-source", true, true},
      {"media-type", false, false},
      {"media-type", true, true},
  };
  struct Operation
  {
    ipp_op_t operation;
    ipp_tag_t group;
    const char *attribute;
  };
  const Operation operations[] = {
      {IPP_OP_PRINT_JOB, IPP_TAG_JOB, "media-col"},
      {IPP_OP_CREATE_JOB, IPP_TAG_JOB, "media-col"},
      {IPP_OP_VALIDATE_JOB, IPP_TAG_JOB, "media-col"},
      {IPP_OP_SEND_DOCUMENT, IPP_TAG_JOB, "media-col"},
      {IPP_OP_SET_PRINTER_ATTRIBUTES, IPP_TAG_PRINTER, "media-col-default"},
      {IPP_OP_CREATE_PRINTER, IPP_TAG_PRINTER, "media-col-ready"},
  };
  for (const Case &c : cases)
  {
    for (const Operation &o : operations)
    {
      SCOPED_TRACE(std::string(c.member) + (c.asInteger ? " as an integer, " : " as a keyword, ") +
                   ippOpString(o.operation));
      ipp_t *col = ippNew();
      ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, "oe_80x1000mm_80x1000mm");
      if (c.asInteger)
        ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, c.member, 1);
      else
        ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, c.member, nullptr, "main-roll");
      ipp_t *request = JobRequest(o.operation);
      ippAddCollection(request, o.group, o.attribute, col);
      EXPECT_EQ(Refused(request), c.refused ? std::set<std::string>{o.attribute} : std::set<std::string>{});
      ippDelete(request);
      ippDelete(col);
    }
  }
}

// PAPPL 1.3.1 refuses a printer setting of the wrong syntax or with too many
// values but reads it all the same; some of those end the server.  The
// check refuses only what PAPPL also refuses, in the printer group.
TEST(Validation, PrinterSettingsOfTheWrongSyntaxOrCount)
{
  using AddFunction = void (*)(ipp_t * request, ipp_tag_t group);
  struct Case
  {
    const char *what;
    AddFunction add;
    bool refused;
  };
  const Case cases[] = {
      {"geo-location as a URI",
       [](ipp_t *r, ipp_tag_t g) {
         ippAddString(r, g, IPP_TAG_URI, "printer-geo-location", nullptr, "geo:52.5,13.4");
       },
       false},
      {"geo-location as an integer",
       [](ipp_t *r, ipp_tag_t g) { ippAddInteger(r, g, IPP_TAG_INTEGER, "printer-geo-location", 5); }, true},
      {"location as text",
       [](ipp_t *r, ipp_tag_t g) { ippAddString(r, g, IPP_TAG_TEXT, "printer-location", nullptr, "Till 2"); },
       false},
      {"location as a keyword",
       [](ipp_t *r, ipp_tag_t g) { ippAddString(r, g, IPP_TAG_KEYWORD, "printer-location", nullptr, "till"); },
       true},
      {"16 ready media",
       [](ipp_t *r, ipp_tag_t g) { ippAddStrings(r, g, IPP_TAG_KEYWORD, "media-ready", 16, nullptr, nullptr); },
       false},
      {"17 ready media",
       [](ipp_t *r, ipp_tag_t g) { ippAddStrings(r, g, IPP_TAG_KEYWORD, "media-ready", 17, nullptr, nullptr); },
       true},
      {"64 ready media collections",
       [](ipp_t *r, ipp_tag_t g) {
         ipp_t *col = ippNew();
         ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, "oe_80x1000mm_80x1000mm");
         ipp_attribute_t *ready = ippAddCollections(r, g, "media-col-ready", 64, nullptr);
         for (int i = 0; i < 64; ++i)
           ippSetCollection(r, &ready, i, col);
         ippDelete(col);
       },
       true},
      {"two default qualities",
       [](ipp_t *r, ipp_tag_t g) {
         const int qualities[] = {IPP_QUALITY_NORMAL, IPP_QUALITY_HIGH};
         ippAddIntegers(r, g, IPP_TAG_ENUM, "print-quality-default", 2, qualities);
       },
       true},
      {"an attribute PAPPL does not set",
       [](ipp_t *r, ipp_tag_t g) { ippAddInteger(r, g, IPP_TAG_INTEGER, "printer-info", 1); }, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    for (ipp_op_t operation : {IPP_OP_SET_PRINTER_ATTRIBUTES, IPP_OP_CREATE_PRINTER})
    {
      ipp_t *request = JobRequest(operation);
      c.add(request, IPP_TAG_PRINTER);
      std::set<std::string> refused = Refused(request);
      EXPECT_EQ(refused.size(), c.refused ? 1u : 0u) << ippOpString(operation);
      ippDelete(request);
    }
    // Outside the printer group PAPPL passes over them or refuses them
    // without acting.
    ipp_t *request = JobRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
    c.add(request, IPP_TAG_JOB);
    EXPECT_TRUE(Refused(request).empty());
    ippDelete(request);
  }
}

// PAPPL checks the size of a new job's first media-col, in any group, but
// the job keeps its job group's; it checks none of Send-Document's.
TEST(Validation, JobMediaPapplDoesNotCheck)
{
  auto sizeNamed = [](const char *name) {
    ipp_t *col = ippNew();
    ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, name);
    return col;
  };
  ipp_t *known = sizeNamed("oe_80x1000mm_80x1000mm");
  ipp_t *unknown = sizeNamed("bogus");

  // A second media-col, whatever it holds.
  for (ipp_t *second : {unknown, known})
  {
    ipp_t *request = JobRequest(IPP_OP_PRINT_JOB);
    ippAddCollection(request, IPP_TAG_OPERATION, "media-col", known);
    ippAddCollection(request, IPP_TAG_JOB, "media-col", second);
    EXPECT_EQ(Refused(request).size(), 1u);
    ippDelete(request);
  }
  // Send-Document: an unknown size is refused, a known one taken.
  for (ipp_t *col : {unknown, known})
  {
    ipp_t *request = JobRequest(IPP_OP_SEND_DOCUMENT);
    ippAddCollection(request, IPP_TAG_JOB, "media-col", col);
    EXPECT_EQ(Refused(request), col == unknown ? std::set<std::string>{"media-col"} : std::set<std::string>{});
    ippDelete(request);
  }
  ippDelete(known);
  ippDelete(unknown);
}

// A second subscription group makes PAPPL loop for ever: the request is
// refused as a whole, with no attribute to name.
TEST(Validation, OneSubscriptionGroupAtMost)
{
  for (int groups : {1, 2})
  {
    for (ipp_op_t operation : {IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, IPP_OP_CREATE_JOB_SUBSCRIPTIONS,
                               IPP_OP_CREATE_SYSTEM_SUBSCRIPTIONS})
    {
      SCOPED_TRACE(std::string(ippOpString(operation)) + ", groups " + std::to_string(groups));
      ipp_t *request = JobRequest(operation);
      for (int g = 0; g < groups; ++g)
      {
        if (g)
          ippAddSeparator(request);
        ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
        ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", nullptr, "job-completed");
      }
      RefusedAttributes refused;
      EXPECT_EQ(FindRefusedAttributes(request, refused), groups > 1);
      EXPECT_EQ(refused.Count, 0u);
      ippDelete(request);
    }
  }
}

TEST(Validation, CheckedOperations)
{
  for (ipp_op_t operation :
       {IPP_OP_PRINT_JOB, IPP_OP_VALIDATE_JOB, IPP_OP_CREATE_JOB, IPP_OP_SEND_DOCUMENT,
        IPP_OP_SET_PRINTER_ATTRIBUTES, IPP_OP_CREATE_PRINTER, IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS,
        IPP_OP_CREATE_JOB_SUBSCRIPTIONS, IPP_OP_CREATE_SYSTEM_SUBSCRIPTIONS})
    EXPECT_TRUE(IsCheckedOperation(operation)) << ippOpString(operation);
  for (ipp_op_t operation : {IPP_OP_GET_PRINTER_ATTRIBUTES, IPP_OP_CANCEL_JOB, IPP_OP_GET_NOTIFICATIONS})
    EXPECT_FALSE(IsCheckedOperation(operation)) << ippOpString(operation);
}
