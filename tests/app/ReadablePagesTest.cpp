// What a shop person reads: the printer's settings page in a real headless
// Chromium in each language the printer descriptions have, with the PPD's
// own texts (read from the committed PPD by libcups) and no attribute
// names; a default set by its words changes the next job's bytes; the
// drawer rule on the same page; the drawers page says what it sent; the
// offline status; and the `options` listing against the printer's own
// -supported attributes.
//
// WJ_SCREENSHOT_DIR=docs writes the pages' pictures for the docs.
#include "Browser.h"

#include <gtest/gtest.h>

#include <cups/ppd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

using namespace wjapp;

namespace
{

// libcups' PPD reader, which CUPS itself uses for the web interface's
// texts.  It keeps the translations of the locale's language only, so each
// language is read in a PPD opened under that language.
struct PpdTexts
{
  std::map<std::string, ppd_file_t *> ppds; // by language, "" for English
  ppd_file_t *ppd = Open("");
  ppd_file_t *Open(const std::string &language)
  {
    auto found = ppds.find(language);
    if (found != ppds.end())
      return found->second;
    const char *saved = std::getenv("LC_ALL");
    std::string restore = saved ? saved : "";
    setenv("LC_ALL", language.empty() ? "C" : (language + ".UTF-8").c_str(), 1);
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"");
    ppd_file_t *opened = ppdOpenFile(SourcePath("ppd/wj5300pos.ppd").c_str());
    _Pragma("GCC diagnostic pop");
    if (saved)
      setenv("LC_ALL", restore.c_str(), 1);
    else
      unsetenv("LC_ALL");
    return ppds[language] = opened;
  }
  ~PpdTexts()
  {
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"");
    for (auto &entry : ppds)
      ppdClose(entry.second);
    _Pragma("GCC diagnostic pop");
  }
  // The option's text or its choice's, as the PPD says it in language.
  std::string Text(const std::string &language, const std::string &option, const char *choice = nullptr)
  {
    ppd_file_t *file = Open(language);
    if (!file)
      return "";
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"");
    std::string text;
    if (language.empty())
    {
      ppd_option_t *found = ppdFindOption(file, option.c_str());
      ppd_choice_t *picked = found && choice ? ppdFindChoice(found, choice) : nullptr;
      text = !found ? "" : choice ? (picked ? picked->text : "") : found->text;
    }
    else
    {
      ppd_attr_t *attr = choice ? ppdFindAttr(file, (language + "." + option).c_str(), choice)
                                : ppdFindAttr(file, (language + ".Translation").c_str(), option.c_str());
      text = attr ? attr->text : "";
    }
    _Pragma("GCC diagnostic pop");
    return text;
  }
};

// The receipt options of the PPD, as the printer application has them.
const char *const ReceiptOptions[] = {
    "zelCutPosition",       "zelCutDoc",    "zelCutPage", "zelTopOfForm", "zelBuzzer",
    "zelBuzPattern",        "zelBuzRepeat", "zelDrawer1", "zelDrawer2",   "zelTimeOfPulseDrawer1",
    "zelTimeOfPulseDrawer2"};

std::vector<std::string> Choices(PpdTexts &texts, const char *option)
{
  std::vector<std::string> keywords;
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"");
  if (ppd_option_t *found = ppdFindOption(texts.ppd, option))
    for (int i = 0; i < found->num_choices; ++i)
      keywords.push_back(found->choices[i].choice);
  _Pragma("GCC diagnostic pop");
  return keywords;
}

bool IsPulseOption(const std::string &option)
{
  return option.rfind("zelTimeOfPulse", 0) == 0;
}

bool AskForLanguage(Browser &browser, const std::string &acceptLanguage)
{
  return !CallInPage(browser, "Network.enable", "{}").empty() &&
         !CallInPage(browser, "Network.setExtraHTTPHeaders",
                     "{\"headers\":{\"Accept-Language\":" + JsString(acceptLanguage) + "}}")
              .empty();
}

std::string VisibleText(Browser &browser)
{
  return Evaluate(browser, "document.body.innerText");
}

// Every text a person can pick from the page's lists, one a line.
std::string ChoiceTexts(Browser &browser)
{
  return Evaluate(browser, "Array.from(document.querySelectorAll('option')).map(o => o.textContent).join('\\n')");
}

std::vector<std::uint8_t> DecodeBase64(const std::string &text)
{
  std::vector<std::uint8_t> out;
  unsigned bits = 0, count = 0;
  for (char c : text)
  {
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char *at = std::strchr(alphabet, c);
    if (!at || !c)
      continue;
    bits = (bits << 6) | static_cast<unsigned>(at - alphabet);
    if ((count += 6) >= 8)
    {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// The whole page as a PNG into WJ_SCREENSHOT_DIR, when that is set.
void SaveScreenshot(Browser &browser, const std::string &name)
{
  const char *dir = std::getenv("WJ_SCREENSHOT_DIR");
  if (!dir || !*dir)
    return;
  std::string height = Evaluate(browser, "document.documentElement.scrollHeight");
  CallInPage(browser, "Emulation.setDeviceMetricsOverride",
             "{\"width\":900,\"height\":" + height + ",\"deviceScaleFactor\":1,\"mobile\":false}");
  std::string answer = CallInPage(browser, "Page.captureScreenshot", "{\"format\":\"png\"}");
  std::vector<std::uint8_t> png = DecodeBase64(MessageString(answer, "data"));
  std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char *>(png.data()), static_cast<std::streamsize>(png.size()));
  CallInPage(browser, "Emulation.clearDeviceMetricsOverride", "{}");
}

struct LanguageCase
{
  const char *name;
  const char *acceptLanguage;
  const char *ppdLanguage; // "" for the PPD's English texts
  const char *screenshot;  // the docs' picture of the page, or null
};

const LanguageCase Languages[] = {
    {"english", "en-US,en;q=0.9", "", "printer-app-settings.png"},
    {"german", "de-DE,de;q=0.9", "de", "printer-app-settings-de.png"},
    {"french", "fr", "fr", nullptr},
    {"spanish", "es-ES,es;q=0.8,en;q=0.5", "es", nullptr},
};

TEST(ReadablePages, SettingsPageInTheBrowsersLanguage)
{
  WebSetup web;
  ASSERT_EQ(StartWeb(web), "");
  PpdTexts ppd;
  ASSERT_NE(ppd.ppd, nullptr);
  std::string page = WebUrl(web.app.server, "/" + web.app.name + "/printing");
  for (const LanguageCase &language : Languages)
  {
    SCOPED_TRACE(language.name);
    ASSERT_TRUE(AskForLanguage(web.browser, language.acceptLanguage));
    ASSERT_TRUE(Navigate(web.browser, page));
    std::string shown = VisibleText(web.browser), choices = ChoiceTexts(web.browser);
    EXPECT_EQ(shown.find("wj-"), std::string::npos) << shown;
    for (const char *option : ReceiptOptions)
    {
      SCOPED_TRACE(option);
      std::string label = ppd.Text(language.ppdLanguage, option);
      ASSERT_NE(label, "");
      EXPECT_NE(shown.find(label), std::string::npos) << shown;
      if (IsPulseOption(option))
        continue; // a length in ms, not the PPD's few choices
      for (const std::string &choice : Choices(ppd, option))
      {
        std::string text = ppd.Text(language.ppdLanguage, option, choice.c_str());
        EXPECT_NE(("\n" + choices + "\n").find("\n" + text + "\n"), std::string::npos) << choice << ": " << text;
      }
    }
    // The pulse lengths with their unit, each beside its field.
    EXPECT_EQ(Evaluate(web.browser, "Array.from(document.querySelectorAll('input[type=number]'))"
                                    ".filter(i => /^\\s*ms\\b/.test(i.nextSibling.textContent)).length"),
              "2");
    if (language.screenshot)
      SaveScreenshot(web.browser, language.screenshot);
  }
}

// Picks, in the German page, the choice whose text the PPD gives for the
// keyword, and types a pulse length; then saves.
TEST(ReadablePages, DefaultsSetByTheirWordsChangeTheNextJob)
{
  WebSetup web;
  ASSERT_EQ(StartWeb(web), "");
  PpdTexts ppd;
  ASSERT_NE(ppd.ppd, nullptr);
  ASSERT_TRUE(AskForLanguage(web.browser, "de"));
  ASSERT_TRUE(Navigate(web.browser, WebUrl(web.app.server, "/" + web.app.name + "/printing")));
  struct Pick
  {
    const char *option, *choice;
  } picks[] = {{"zelCutDoc", "4"}, {"zelDrawer1", "1"}, {"zelBuzzer", "2"}, {"zelBuzPattern", "3"}};
  std::string script;
  for (const Pick &pick : picks)
    script += "pick(" + JsString(ppd.Text("de", pick.option)) + ", " +
              JsString(ppd.Text("de", pick.option, pick.choice)) + ");";
  std::string set =
      "(() => { const row = label => Array.from(document.querySelectorAll('tr'))"
      ".find(r => r.querySelector('th') && r.querySelector('th').textContent.trim() === label + ':');"
      " const pick = (label, text) => { const s = row(label).querySelector('select');"
      " s.value = Array.from(s.options).find(o => o.textContent === text).value; };" +
      script + " row(" + JsString(ppd.Text("de", "zelTimeOfPulseDrawer1")) +
      ").querySelector('input').value = '200';"
      " document.querySelector('input[type=submit]').click(); })()";
  ASSERT_TRUE(EvaluateAndWaitForLoad(web.browser, set)) << web.browser.Log();
  EXPECT_NE(VisibleText(web.browser).find("Änderungen gespeichert"), std::string::npos)
      << VisibleText(web.browser);

  EXPECT_EQ(SampleReceiptPrintsAsTheFilter(
                web.app, "zelCutDoc=4 zelDrawer1=1 zelTimeOfPulseDrawer1=200 zelBuzzer=2 zelBuzPattern=3"),
            "");
}

// The drawer rule (who may pulse a drawer from the network) is on the same
// page in words, under the cash drawers, with the safe choice selected; a
// choice saved there becomes the printer's setting, and the page shows it.
TEST(ReadablePages, DrawerRuleIsSetOnTheSettingsPage)
{
  WebSetup web;
  ASSERT_EQ(StartWeb(web), "");
  PpdTexts ppd;
  ASSERT_NE(ppd.ppd, nullptr);
  const std::string page = WebUrl(web.app.server, "/" + web.app.name + "/printing");
  const std::string rule = "document.getElementById('wj-drawer-network-rule')";
  std::vector<std::string> shown; // the row's words in each language
  for (const LanguageCase &language : {Languages[0], Languages[1]})
  {
    SCOPED_TRACE(language.name);
    ASSERT_TRUE(AskForLanguage(web.browser, language.acceptLanguage));
    ASSERT_TRUE(Navigate(web.browser, page));
    EXPECT_EQ(Evaluate(web.browser, rule + ".value"), "local-or-login");
    // Its row follows the last drawer option, and reads as words.
    std::string rows = Evaluate(web.browser, "Array.from(document.querySelectorAll('tr th'))"
                                             ".map(t => t.textContent.trim()).join('\\n')");
    std::string lastDrawer = ppd.Text(language.ppdLanguage, "zelTimeOfPulseDrawer2") + ":";
    std::size_t at = rows.find(lastDrawer);
    ASSERT_NE(at, std::string::npos) << rows;
    std::string label = rows.substr(at + lastDrawer.size() + 1);
    label = label.substr(0, label.find('\n'));
    EXPECT_NE(label, "") << rows;
    EXPECT_EQ(label.find("wj-"), std::string::npos) << label;
    std::string choices = Evaluate(web.browser, "Array.from(" + rule + ".options).map(o => o.textContent).join('|')");
    EXPECT_EQ(choices.find("local-or-login"), std::string::npos) << choices;
    EXPECT_EQ(choices.find("any-client"), std::string::npos) << choices;
    shown.push_back(label + "|" + choices);
  }
  // In the browser's language: the German row is not the English one.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0], shown[1]) << shown[0];
  ASSERT_TRUE(EvaluateAndWaitForLoad(web.browser, "(() => { " + rule + ".value = 'any-client';"
                                                  " document.querySelector('input[type=submit]').click(); })()"))
      << web.browser.Log();
  EXPECT_EQ(PrinterStrings(web.app.uri, "wj-drawer-network-rule-default"), std::vector<std::string>{"any-client"});
  ASSERT_TRUE(Navigate(web.browser, page));
  EXPECT_EQ(Evaluate(web.browser, rule + ".value"), "any-client");
}

// A form posted without the session's token changes nothing.
TEST(ReadablePages, SettingsFormKeepsTheSessionCheck)
{
  WebSetup web;
  ASSERT_EQ(StartWeb(web), "");
  ASSERT_TRUE(Navigate(web.browser, WebUrl(web.app.server, "/" + web.app.name + "/printing")));
  std::string post = "(() => { const f = document.querySelector('form');"
                     " f.querySelector('[name=\"session\"]').value = 'forged';"
                     " f.querySelector('[name=\"wj-cut-document\"]').value = 'none'; f.submit(); })()";
  ASSERT_TRUE(EvaluateAndWaitForLoad(web.browser, post));
  EXPECT_EQ(PrinterStrings(web.app.uri, "wj-cut-document-default"), std::vector<std::string>{"partial-after"});
}

// Each button, in English and German: the page's one heading, and an
// answer that says what the printer was sent, which the stream shows.
TEST(ReadablePages, DrawersPageSaysWhatItSent)
{
  WebSetup web;
  ASSERT_EQ(StartWeb(web), "");
  std::string page = WebUrl(web.app.server, "/" + web.app.name + "/drawers");
  struct Action
  {
    const char *acceptLanguage, *heading, *button, *banner;
    int drawer1, drawer2, buzzers;
  } actions[] = {
      {"en-US", "Drawers and buzzer", "Open drawer 1", "Drawer 1: 100 ms pulse sent.", 1, 0, 0},
      {"en-US", "Drawers and buzzer", "Open drawer 2", "Drawer 2: 100 ms pulse sent.", 0, 1, 0},
      {"en-US", "Drawers and buzzer", "Test buzzer", "Buzzer: Pattern 1, timings 20 and 60, Once, sent.", 0, 0, 1},
      {"de", "Kassenschubladen und Summer", "Kassenschublade 2 öffnen",
       "Kassenschublade 2: Impuls von 100 ms gesendet.", 0, 1, 0},
      {"de", "Kassenschubladen und Summer", "Summer testen",
       "Summer: Muster 1, Zeiten 20 und 60, Einmal, gesendet.", 0, 0, 1},
  };
  std::size_t connections = 0;
  for (const Action &action : actions)
  {
    SCOPED_TRACE(action.button);
    ASSERT_TRUE(AskForLanguage(web.browser, action.acceptLanguage));
    ASSERT_TRUE(Navigate(web.browser, page));
    EXPECT_EQ(Evaluate(web.browser, "Array.from(document.querySelectorAll('h1, h2, h3'))"
                                    ".map(h => h.textContent.trim()).join('|')"),
              action.heading);
    std::string click = "Array.from(document.querySelectorAll('input[type=submit]')).find(e => e.value === " +
                        JsString(action.button) + ").click()";
    ASSERT_TRUE(EvaluateAndWaitForLoad(web.browser, click));
    EXPECT_EQ(Evaluate(web.browser, "document.querySelector('.banner').textContent"), action.banner);
    Bytes sent;
    ASSERT_TRUE(CollectConnections(web.app.device, connections++, 20000, &sent)) << web.app.server.Log();
    Paper paper = DecodeStream(sent);
    ASSERT_TRUE(paper.ok) << paper.error;
    EXPECT_EQ(paper.drawerPulses[0], action.drawer1);
    EXPECT_EQ(paper.drawerPulses[1], action.drawer2);
    EXPECT_EQ(paper.buzzers, action.buzzers);
    if (action.drawer1)
      SaveScreenshot(web.browser, "printer-app-drawers.png");
  }
}

TEST(ReadablePages, OfflineStatusEndsWithOneStop)
{
  WebSetup web;
  ASSERT_EQ(StartWeb(web), "");
  int port = web.app.device.port;
  wjtest::StopFakePrinter(web.app.device);
  // The command format is spooled, so Print-Job is answered at once.
  SubmitResult submitted = SubmitJob(web.app.uri, Bytes{0x0a}, "application/vnd.wj5300pos-command", {});
  ASSERT_LE(submitted.status, IPP_STATUS_OK_EVENTS_COMPLETE) << submitted.message;
  std::vector<std::string> reasons;
  for (int i = 0; i < 150 && std::find(reasons.begin(), reasons.end(), "offline-report") == reasons.end() &&
                  std::find(reasons.begin(), reasons.end(), "offline") == reasons.end();
       ++i)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reasons = PrinterStrings(web.app.uri, "printer-state-reasons");
  }
  ASSERT_TRUE(std::find(reasons.begin(), reasons.end(), "offline") != reasons.end() ||
              std::find(reasons.begin(), reasons.end(), "offline-report") != reasons.end());
  // PAPPL's own words: "Offline." in both.
  for (const LanguageCase &language : {Languages[0], Languages[1]})
  {
    SCOPED_TRACE(language.name);
    ASSERT_TRUE(AskForLanguage(web.browser, language.acceptLanguage));
    ASSERT_TRUE(Navigate(web.browser, WebUrl(web.app.server, "/" + web.app.name + "/")));
    std::string status = Evaluate(web.browser, "Array.from(document.querySelectorAll('p'))"
                                               ".map(p => p.innerText).find(t => /, /.test(t)) || ''");
    EXPECT_NE(status, "") << VisibleText(web.browser);
    EXPECT_EQ(status.find(".."), std::string::npos) << status;
    EXPECT_NE(status.find("Offline."), std::string::npos) << status;
  }
  // The printer back, so that the job ends and the server stops at once.
  ASSERT_TRUE(wjtest::StartFakePrinter(web.app.device, port));
  EXPECT_EQ(WaitForJobEnd(web.app.uri, submitted.jobId, 60), IPP_JSTATE_COMPLETED);
}
TEST(ReadablePages, OptionsListingNamesEveryOptionAndValue)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_58mm"), "");
  RunResult run = RunAppCommand(app.server, {"options", "-d", app.name});
  ASSERT_EQ(run.status, 0) << run.output;
  IppPtr printer = GetPrinterAttributes(app.uri);
  ASSERT_NE(printer, nullptr);
  PpdTexts ppd;
  ASSERT_NE(ppd.ppd, nullptr);

  // Every value of every vendor attribute the printer supports, but the
  // pulse range, which is given as a range.
  int vendor = 0;
  for (ipp_attribute_t *attr = ippFirstAttribute(printer.get()); attr; attr = ippNextAttribute(printer.get()))
  {
    std::string name = ippGetName(attr) ? ippGetName(attr) : "";
    const std::string suffix = "-supported";
    if (name.rfind("wj-", 0) != 0 || name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix))
      continue;
    std::string option = name.substr(0, name.size() - suffix.size());
    SCOPED_TRACE(option);
    ++vendor;
    if (ippGetValueTag(attr) == IPP_TAG_RANGE)
    {
      int upper, lower = ippGetRange(attr, 0, &upper);
      EXPECT_NE(run.output.find("-o " + option + "=MS"), std::string::npos) << run.output;
      EXPECT_NE(run.output.find(std::to_string(lower) + " to " + std::to_string(upper) + " ms"), std::string::npos)
          << run.output;
      continue;
    }
    std::vector<std::string> values;
    if (ippGetValueTag(attr) == IPP_TAG_BOOLEAN)
      values = {"false", "true"};
    for (int i = 0; ippGetValueTag(attr) != IPP_TAG_BOOLEAN && i < ippGetCount(attr); ++i)
    {
      values.push_back(ippGetValueTag(attr) == IPP_TAG_INTEGER ? std::to_string(ippGetInteger(attr, i))
                                                               : ippGetString(attr, i, nullptr));
    }
    for (const std::string &value : values)
      EXPECT_NE(run.output.find("-o " + option + "=" + value + " "), std::string::npos) << value << "\n"
                                                                                        << run.output;
  }
  EXPECT_GT(vendor, 0) << "the printer has no wj- attributes";
  // The PPD's words for them, and the sizes in millimetres.
  for (const char *option : ReceiptOptions)
    EXPECT_NE(run.output.find(ppd.Text("", option) + " ("), std::string::npos) << option << "\n" << run.output;
  EXPECT_NE(run.output.find(ppd.Text("", "zelBuzPattern", "3")), std::string::npos) << run.output;
  for (const char *size : {"58 x 100 mm", "58 x 1000 mm", "25.4 to 5000 mm"})
    EXPECT_NE(run.output.find(size), std::string::npos) << size << "\n" << run.output;
  EXPECT_EQ(run.output.find("e+"), std::string::npos) << run.output;

  // The drawer rule is the printer's setting, which no job may send: among
  // the printer options, its default marked, and set as it says.
  std::size_t printerOptions = run.output.find("Printer options (modify):");
  ASSERT_NE(printerOptions, std::string::npos) << run.output;
  // The line of a choice of the rule, empty when it is not listed after
  // the printer options' heading.
  auto ruleLine = [&](const std::string &choice) {
    std::size_t at = run.output.find("-o wj-drawer-network-rule=" + choice + " ", printerOptions);
    return at == std::string::npos ? std::string() : run.output.substr(at, run.output.find('\n', at) - at);
  };
  ASSERT_NE(ruleLine("local-or-login"), "") << run.output;
  EXPECT_NE(ruleLine("local-or-login").find("(default)"), std::string::npos) << run.output;
  EXPECT_EQ(ruleLine("any-client").find("(default)"), std::string::npos) << run.output;
  RunResult modified =
      RunAppCommand(app.server, {"modify", "-d", app.name, "-o", "wj-drawer-network-rule=any-client"});
  ASSERT_EQ(modified.status, 0) << modified.output;
  EXPECT_EQ(PrinterStrings(app.uri, "wj-drawer-network-rule-default"), std::vector<std::string>{"any-client"});
  run = RunAppCommand(app.server, {"options", "-d", app.name});
  printerOptions = run.output.find("Printer options (modify):");
  ASSERT_NE(printerOptions, std::string::npos) << run.output;
  EXPECT_NE(ruleLine("any-client").find("(default)"), std::string::npos) << run.output;
  EXPECT_EQ(ruleLine("local-or-login").find("(default)"), std::string::npos) << run.output;
}

} // namespace
