/*
 * Builds the text of a PPD file from a fixture description, appending to one string stream in a
 * fixed order: header, options, page sizes, then the caller's extra lines. Options come out sorted
 * by name because they sit in a std::map, while page sizes keep the order of their vector.
 * OptionsPpd only makes a fixture to hand to PpdText and writes no text itself. Names and choices
 * go out unescaped, so they must already be valid PPD keywords.
 */
#include "PpdText.h"

#include <cstdio>
#include <sstream>

namespace wjtest
{

namespace
{

// Nine significant digits: the float itself when libcups reads it back.
std::string FormatFloat(float value)
{
  char text[64];
  // %g drops trailing zeros, so 9.0f gives 9, while 226.8f gives 226.800003.
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

} // namespace

std::string PpdText(const PpdFixture &fixture)
{
  std::ostringstream ppd;
  ppd << "*PPD-Adobe: \"4.3\"\n"
         "*FormatVersion: \"4.3\"\n"
         "*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n"
         "*PCFileName: \"FIXTURE.PPD\"\n"
         "*Manufacturer: \"Fixture\"\n"
         "*Product: \"(Fixture)\"\n"
         "*ModelName: \"Fixture\"\n"
         "*ShortNickName: \"Fixture\"\n"
         "*NickName: \"Fixture\"\n"
         "*PSVersion: \"(3010.000) 0\"\n"
         "*LanguageLevel: \"3\"\n"
         "*ColorDevice: False\n"
         "*DefaultColorSpace: Gray\n"
         "*cupsFilter2: \"application/vnd.cups-raster application/vnd.wj5300pos 0 rastertowj5300pos\"\n";
  for (const auto &[name, option] : fixture.options)
  {
    ppd << "*OpenUI *" << name << ": PickOne\n";
    if (!option.defaultChoice.empty())
      ppd << "*Default" << name << ": " << option.defaultChoice << "\n";
    for (const std::string &choice : option.choices)
      ppd << "*" << name << " " << choice << ": \"\"\n";
    ppd << "*CloseUI: *" << name << "\n";
  }
  if (!fixture.pageSizes.empty())
  {
    // The three *Default lines of this block share this one name. front() is valid because the
    // list is not empty here.
    std::string def = fixture.defaultPageSize.empty() ? fixture.pageSizes.front().name : fixture.defaultPageSize;
    ppd << "*OpenUI *PageSize: PickOne\n*DefaultPageSize: " << def << "\n";
    for (const PpdPageSize &size : fixture.pageSizes)
      ppd << "*PageSize " << size.name << ": \"<</PageSize[" << FormatFloat(size.width) << " "
          << FormatFloat(size.length) << "]>>setpagedevice\"\n";
    ppd << "*CloseUI: *PageSize\n*DefaultImageableArea: " << def << "\n";
    // A size without an imageable area still gets its PageSize and PaperDimension lines.
    for (const PpdPageSize &size : fixture.pageSizes)
      if (size.imageableArea)
        ppd << "*ImageableArea " << size.name << ": \"" << FormatFloat(size.left) << " "
            << FormatFloat(size.bottom) << " " << FormatFloat(size.right) << " " << FormatFloat(size.top)
            << "\"\n";
    ppd << "*DefaultPaperDimension: " << def << "\n";
    for (const PpdPageSize &size : fixture.pageSizes)
      ppd << "*PaperDimension " << size.name << ": \"" << FormatFloat(size.width) << " "
          << FormatFloat(size.length) << "\"\n";
  }
  // Appended unchanged, so the text must bring its own newlines.
  ppd << fixture.extraLines;
  return ppd.str();
}

PpdFixture OptionsPpd(const std::map<std::string, std::string> &defaults)
{
  PpdFixture fixture;
  for (const auto &[name, value] : defaults)
    fixture.options[name] = PpdOption{value, {value}};
  return fixture;
}

} // namespace wjtest
