// The printer's drawers-and-buzzer web page and the other ways to the buzzer
// and the drawers outside print jobs (Identify-Printer), and the test page.
#include <cstdio>
#include <cstring>

#include "AppJob.h"
#include "Drivers.h"
#include "PrinterApp.h"
#include "TestPage.h"

namespace
{

// No pages, so no cut: only the job start sequence with the one thing
// asked for, and the job end sequence.
JobOptions ControlOptions(pappl_printer_t *printer)
{
  cups_option_t *defaults = nullptr;
  int numDefaults = ReadPrinterDefaults(printer, &defaults);
  ResolvedOptions resolved = ResolveJobOptions(0, nullptr, numDefaults, defaults, JobFinishings::NotSent);
  cupsFreeOptions(numDefaults, defaults);
  JobOptions options = resolved.Options;
  options.CutDoc = 0;
  options.CutPage = 0;
  options.TopOfForm = 0;
  options.Buzzer = 0;
  options.Drawer1 = 0;
  options.Drawer2 = 0;
  return options;
}

enum class PrinterAction
{
  OpenDrawer1,
  OpenDrawer2,
  TestBuzzer,
};

constexpr int Before = 1;

bool RunPrinterAction(pappl_printer_t *printer, PrinterAction action)
{
  JobOptions options = ControlOptions(printer);
  switch (action)
  {
  case PrinterAction::OpenDrawer1:
    options.Drawer1 = Before;
    return SendControlJob(printer, options, "Open drawer 1");
  case PrinterAction::OpenDrawer2:
    options.Drawer2 = Before;
    return SendControlJob(printer, options, "Open drawer 2");
  case PrinterAction::TestBuzzer:
    options.Buzzer = Before;
    return SendControlJob(printer, options, "Test buzzer");
  }
  return false;
}

struct ActionForm
{
  const char *Name;
  const char *Label;
  PrinterAction Action;
};

constexpr ActionForm Actions[] = {
    {"open-drawer-1", "Open drawer 1", PrinterAction::OpenDrawer1},
    {"open-drawer-2", "Open drawer 2", PrinterAction::OpenDrawer2},
    {"test-buzzer", "Test buzzer", PrinterAction::TestBuzzer},
};

// The printer's "Drawers and buzzer" page: one button per action, posted
// with PAPPL's form check, for administrators only.
bool ShowActionsPage(pappl_client_t *client, void *data)
{
  pappl_printer_t *printer = static_cast<pappl_printer_t *>(data);
  if (!papplClientHTMLAuthorize(client))
    return true;

  const char *status = nullptr;
  if (papplClientGetMethod(client) == HTTP_STATE_POST)
  {
    cups_option_t *form = nullptr;
    int numForm = papplClientGetForm(client, &form);
    const char *action = cupsGetOption("action", numForm, form);
    if (!numForm || !papplClientIsValidForm(client, numForm, form))
      status = "Invalid form submission.";
    else if (!action)
      status = "Missing action.";
    else
    {
      status = "Unknown action.";
      for (const ActionForm &entry : Actions)
        if (!std::strcmp(action, entry.Name))
          status = RunPrinterAction(printer, entry.Action) ? "Sent to the printer."
                                                           : "The printer is busy or does not answer; try again.";
    }
    cupsFreeOptions(numForm, form);
  }

  papplClientHTMLPrinterHeader(client, printer, "Drawers and buzzer", 0, nullptr, nullptr);
  if (status)
    papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", status);
  papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n"
                              "<h1 class=\"title\">Drawers and buzzer</h1>\n"
                              "<p>The pulse lengths and the buzzer pattern are the printer's defaults "
                              "(Printing Defaults).</p>\n");
  char path[256];
  papplPrinterGetPath(printer, "drawers", path, sizeof(path));
  for (const ActionForm &entry : Actions)
  {
    papplClientHTMLStartForm(client, path, false);
    papplClientHTMLPrintf(client,
                          "<input type=\"hidden\" name=\"action\" value=\"%s\">"
                          "<input type=\"submit\" value=\"%s\" id=\"%s\"></form>\n",
                          entry.Name, entry.Label, entry.Name);
  }
  papplClientHTMLPuts(client, "</div></div>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

} // namespace

void IdentifyPrinter(pappl_printer_t *printer, pappl_identify_actions_t actions, const char *message)
{
  (void)message;
  if (actions & PAPPL_IDENTIFY_ACTIONS_SOUND)
    RunPrinterAction(printer, PrinterAction::TestBuzzer);
}

const char *MakeTestPage(pappl_printer_t *printer, char *buffer, std::size_t size)
{
  return WriteTestPage(printer, buffer, size) ? buffer : nullptr;
}

void AddPrinterPages(pappl_printer_t *printer, void *data)
{
  (void)data;
  SetPaperSupply(printer);
  pappl_system_t *system = papplPrinterGetSystem(printer);
  if (!(papplSystemGetOptions(system) & PAPPL_SOPTIONS_WEB_INTERFACE))
    return;
  char path[256];
  papplPrinterGetPath(printer, "drawers", path, sizeof(path));
  papplSystemAddResourceCallback(system, path, "text/html", ShowActionsPage, printer);
  papplPrinterAddLink(printer, "Drawers and buzzer", path, PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
}
