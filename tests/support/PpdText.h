// PPD text for fixtures: only what a fixture names, in a form that libcups'
// ppdOpenFile accepts.  No libcups here, so the fuzzers write their PPD
// files with it too.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace wjtest
{

struct PpdOption
{
  std::string defaultChoice;        // empty: no *Default line
  std::vector<std::string> choices; // keywords
};

struct PpdPageSize
{
  std::string name;
  float width, length;            // points
  float left, bottom, right, top; // imageable area, points
  bool imageableArea = true;      // false: the size has no *ImageableArea line
};

struct PpdFixture
{
  std::map<std::string, PpdOption> options;
  std::vector<PpdPageSize> pageSizes; // none: no PageSize option at all
  std::string defaultPageSize;        // empty: first page size
  std::string extraLines;             // written as they are after everything else
};

// PPD text that ppdOpenFile accepts, holding only what the fixture names.
std::string PpdText(const PpdFixture &fixture);

// A fixture with the given options, each offering its default as its choice.
// {"zelCutPosition", "0"} -> PickOne zelCutPosition, *DefaultzelCutPosition: 0.
PpdFixture OptionsPpd(const std::map<std::string, std::string> &defaults);

} // namespace wjtest
