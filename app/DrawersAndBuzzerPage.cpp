// The printer's drawers-and-buzzer web page and the other ways to the buzzer
// and the drawers outside print jobs (Identify-Printer), and the test page.
#include <cstdio>
#include <cstring>

#include "AppJob.h"
#include "Drivers.h"
#include "OptionTexts.h"
#include "PrinterApp.h"
#include "SettingsPage.h"
#include "TestPage.h"

namespace
{

// No pages, so no cut: only the job start sequence with the one thing
// asked for, and the job end sequence.
JobOptions ControlOptions(pappl_printer_t *printer)
{
  // The job side is passed as an empty list, so pulse lengths and buzzer pattern come from the
  // printer's defaults alone.
  cups_option_t *defaults = nullptr;
  int numDefaults = ReadPrinterDefaults(printer, &defaults);
  ResolvedOptions resolved = ResolveJobOptions(0, nullptr, numDefaults, defaults, JobFinishings::NotSent);
  cupsFreeOptions(numDefaults, defaults);
  JobOptions options = resolved.Options;
  // A default may itself ask for a cut, a buzz or a drawer, and a buzzer test would then open a
  // drawer too. The pulse times and the buzzer pattern and repeat stay as resolved, since the
  // action needs them.
  options.CutDoc = 0;
  options.CutPage = 0;
  options.TopOfForm = 0;
  options.Buzzer = 0;
  options.Drawer1 = 0;
  options.Drawer2 = 0;
  return options;
}

// A new value needs a case in RunPrinterAction and an entry in Actions. The label and status texts
// also need a branch, as they take whatever is neither TestBuzzer nor OpenDrawer1 for drawer 2.
enum class PrinterAction
{
  OpenDrawer1,
  OpenDrawer2,
  TestBuzzer,
};

// Replaces the 0 that ControlOptions left in Drawer1, Drawer2 or Buzzer, which switches that one
// thing on.
constexpr int Before = 1;

// The page's own words in the four languages of the printer descriptions
// (whose texts name the patterns and repeats), as the browser asks.
struct PageTexts
{
  // OpenDrawer, DrawerSent and BuzzerSent are printf formats: one int, two ints (drawer, then
  // milliseconds) and two strings (pattern, then repeat). Each translation must keep these
  // conversions in this order, because the arguments are the same for all languages.
  LanguageTexts Title, Intro, OpenDrawer, TestBuzzer, DrawerSent, BuzzerSent, Busy;
};

constexpr PageTexts Texts{
    {{"Drawers and buzzer", "Kassenschubladen und Summer", "Tiroirs-caisses et avertisseur sonore",
      "Cajones portamonedas y zumbador"}},
    // Followed by a link to the Printing Defaults page, in PAPPL's words.
    {{"The pulse lengths and the buzzer pattern are the printer's defaults:",
      "Impulsdauern und Summermuster sind die Voreinstellungen des Druckers:",
      "Les durées d'impulsion et le motif sonore sont les valeurs par défaut de l'imprimante :",
      "Las duraciones del impulso y el patrón del zumbador son los valores predeterminados de la impresora:"}},
    {{"Open drawer %d", "Kassenschublade %d öffnen", "Ouvrir le tiroir-caisse %d", "Abrir el cajón %d"}},
    {{"Test buzzer", "Summer testen", "Tester l'avertisseur sonore", "Probar el zumbador"}},
    {{"Drawer %d: %d ms pulse sent.", "Kassenschublade %d: Impuls von %d ms gesendet.",
      "Tiroir-caisse %d : impulsion de %d ms envoyée.", "Cajón %d: impulso de %d ms enviado."}},
    {{"Buzzer: %s, %s, sent.", "Summer: %s, %s, gesendet.", "Avertisseur sonore : %s, %s, envoyé.",
      "Zumbador: %s, %s, enviado."}},
    {{"The printer is busy or does not answer; try again.",
      "Der Drucker ist beschäftigt oder antwortet nicht; bitte noch einmal versuchen.",
      "L'imprimante est occupée ou ne répond pas ; réessayez.",
      "La impresora está ocupada o no responde; inténtelo de nuevo."}},
};

// What was sent, in the printer descriptions' words: "Drawer 1: 100 ms
// pulse sent.", "Buzzer: Pattern 1, timings 20 and 60, Once, sent."
void DescribeAction(const JobOptions &options, PrinterAction action, TextLanguage language, char *buffer,
                    std::size_t size)
{
  if (action == PrinterAction::TestBuzzer)
  {
    const OptionText *pattern = FindAttributeText("wj-buzzer-pattern");
    const OptionText *repeat = FindAttributeText("wj-buzzer-repeat");
    const char *patternText = pattern ? ChoiceLabel(*pattern, options.BuzPattern, language) : nullptr;
    const char *repeatText = repeat ? ChoiceLabel(*repeat, options.BuzRepeat, language) : nullptr;
    // Either text may be missing, and a null pointer must not reach %s, so an empty string takes
    // its place.
    std::snprintf(buffer, size, TextIn(Texts.BuzzerSent, language), patternText ? patternText : "",
                  repeatText ? repeatText : "");
    return;
  }
  // With OpenDrawer2 and TimeOfPulseDrawer2 at 200, the English text becomes "Drawer 2: 200 ms
  // pulse sent."
  bool first = action == PrinterAction::OpenDrawer1;
  std::snprintf(buffer, size, TextIn(Texts.DrawerSent, language), first ? 1 : 2,
                first ? options.TimeOfPulseDrawer1 : options.TimeOfPulseDrawer2);
}

bool RunPrinterAction(pappl_printer_t *printer, PrinterAction action,
                      TextLanguage language = TextLanguage::English, char *sent = nullptr, std::size_t size = 0)
{
  JobOptions options = ControlOptions(printer);
  // Preset for the buzzer; the two drawer cases replace it.
  const char *what = "Test buzzer";
  switch (action)
  {
  case PrinterAction::OpenDrawer1:
    options.Drawer1 = Before;
    what = "Open drawer 1";
    break;
  case PrinterAction::OpenDrawer2:
    options.Drawer2 = Before;
    what = "Open drawer 2";
    break;
  case PrinterAction::TestBuzzer:
    options.Buzzer = Before;
    break;
  }
  if (!SendControlJob(printer, options, what))
    return false;
  // The buffer is filled only after a successful send, so on false the caller must not read it.
  // IdentifyPrinter passes none and gets no text.
  if (sent)
    DescribeAction(options, action, language, sent, size);
  return true;
}

struct ActionForm
{
  const char *Name;
  PrinterAction Action;
};

// Each name is the posted form value, the button's id and the word in the log. It goes into the
// HTML unescaped, so it must hold no quotes or markup characters.
constexpr ActionForm Actions[] = {
    {"open-drawer-1", PrinterAction::OpenDrawer1},
    {"open-drawer-2", PrinterAction::OpenDrawer2},
    {"test-buzzer", PrinterAction::TestBuzzer},
};

void FormatActionLabel(PrinterAction action, TextLanguage language, char *buffer, std::size_t size)
{
  if (action == PrinterAction::TestBuzzer)
    std::snprintf(buffer, size, "%s", TextIn(Texts.TestBuzzer, language));
  else
    std::snprintf(buffer, size, TextIn(Texts.OpenDrawer, language), action == PrinterAction::OpenDrawer1 ? 1 : 2);
}

// The printer's "Drawers and buzzer" page: one button per action, posted
// with PAPPL's form check, for administrators only.
bool ShowActionsPage(pappl_client_t *client, void *data)
{
  pappl_printer_t *printer = static_cast<pappl_printer_t *>(data);
  // Returning true here as well tells PAPPL that the request has been dealt with; nothing below
  // runs for a client that is not authorized.
  if (!papplClientHTMLAuthorize(client))
    return true;

  TextLanguage language =
      LanguageFromAcceptLanguage(httpGetField(papplClientGetHTTP(client), HTTP_FIELD_ACCEPT_LANGUAGE));
  // Stays null on a plain GET, and then no banner is written.
  const char *status = nullptr;
  // Declared outside the POST block because status may point into it until the banner is written.
  char sent[256];
  if (papplClientGetMethod(client) == HTTP_STATE_POST)
  {
    cups_option_t *form = nullptr;
    int numForm = papplClientGetForm(client, &form);
    const char *action = cupsGetOption("action", numForm, form);
    // The form check comes before the action is looked at, so a post that fails it never reaches
    // the printer.
    if (!numForm || !papplClientIsValidForm(client, numForm, form))
      status = papplClientGetLocString(client, "Invalid form submission.");
    else if (!action)
      status = "Missing action.";
    else
    {
      // Holds unless an entry matches. The names differ, so at most one action runs for each post.
      status = "Unknown action.";
      for (const ActionForm &entry : Actions)
        if (!std::strcmp(action, entry.Name))
        {
          // Who opened a drawer, as for the pulses of jobs.
          const char *user = papplClientGetUsername(client);
          // Logged before the action runs, so a request that ends with the busy text is on record
          // too.
          papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "%s: asked on the web page by '%s' (user '%s').",
                          entry.Name, papplClientGetHostName(client), user ? user : "none");
          status = RunPrinterAction(printer, entry.Action, language, sent, sizeof(sent))
                       ? sent
                       : TextIn(Texts.Busy, language);
        }
    }
    // The action string belongs to the form's options, so they are freed only after the loop has
    // finished comparing it.
    cupsFreeOptions(numForm, form);
  }

  // PAPPL passes the title through its strings, which have none of ours.
  papplClientHTMLPrinterHeader(client, printer, TextIn(Texts.Title, language), 0, nullptr, nullptr);
  if (status)
  {
    papplClientHTMLPuts(client, "<div class=\"banner\">");
    papplClientHTMLEscape(client, status, 0);
    papplClientHTMLPuts(client, "</div>\n");
  }
  char path[256];
  papplPrinterGetPath(printer, "printing", path, sizeof(path));
  papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n<p>");
  papplClientHTMLEscape(client, TextIn(Texts.Intro, language), 0);
  papplClientHTMLPrintf(client, " <a href=\"%s\">", path);
  papplClientHTMLEscape(client, papplClientGetLocString(client, "Printing Defaults"), 0);
  papplClientHTMLPuts(client, "</a></p>\n");
  // The buffer is reused: the link above is already written, and from here it holds this page's
  // own path, the one AddPrinterPages registers, so that the posts come back to this function.
  papplPrinterGetPath(printer, "drawers", path, sizeof(path));
  for (const ActionForm &entry : Actions)
  {
    char label[128];
    FormatActionLabel(entry.Action, language, label, sizeof(label));
    // One form per button, each with its own hidden action. PAPPL's form start also writes the
    // session value that papplClientIsValidForm checks on the post.
    papplClientHTMLStartForm(client, path, false);
    // The tag is written in pieces because the translated label has to be escaped inside the value
    // attribute.
    papplClientHTMLPrintf(
        client, "<input type=\"hidden\" name=\"action\" value=\"%s\"><input type=\"submit\" value=\"", entry.Name);
    papplClientHTMLEscape(client, label, 0);
    papplClientHTMLPrintf(client, "\" id=\"%s\"></form>\n", entry.Name);
  }
  papplClientHTMLPuts(client, "</div></div>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

} // namespace

void IdentifyPrinter(pappl_printer_t *printer, pappl_identify_actions_t actions, const char *message)
{
  (void)message;
  // Identifying sounds the buzzer and opens no drawer. The callback has no result to return, so a
  // failed send is not passed on.
  if (actions & PAPPL_IDENTIFY_ACTIONS_SOUND)
    RunPrinterAction(printer, PrinterAction::TestBuzzer);
}

const char *MakeTestPage(pappl_printer_t *printer, char *buffer, std::size_t size)
{
  // The caller's buffer is returned only when the page was written; null stands for failure.
  return WriteTestPage(printer, buffer, size) ? buffer : nullptr;
}

void AddPrinterPages(pappl_printer_t *printer, void *data)
{
  (void)data;
  // Comes before the web interface check, so the paper roll is set on a server without web pages
  // too.
  SetPaperSupply(printer);
  pappl_system_t *system = papplPrinterGetSystem(printer);
  if (!(papplSystemGetOptions(system) & PAPPL_SOPTIONS_WEB_INTERFACE))
    return;
  AddSettingsPage(printer);
  char path[256];
  papplPrinterGetPath(printer, "drawers", path, sizeof(path));
  // The printer goes along as the callback data, which ShowActionsPage casts back; each printer
  // thus has its own page under its own path.
  papplSystemAddResourceCallback(system, path, "text/html", ShowActionsPage, printer);
  papplPrinterAddLink(printer, "Drawers and buzzer", path, PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
}
