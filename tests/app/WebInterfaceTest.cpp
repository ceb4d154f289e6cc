// The app's web interface in a real headless Chromium: the printer's pages
// show the vendor options, a default set through the form changes what the
// next job sends, and the drawer action reaches the printer; and a form body
// that PAPPL's own reader could not take, from a plain HTTP client.
#include "Browser.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace wjapp;

namespace
{

const char *const VendorAttributes[] = {
    "wj-blank-lines", "wj-cut-document",   "wj-cut-page",       "wj-top-of-form",
    "wj-buzzer",      "wj-buzzer-pattern", "wj-buzzer-repeat",  "wj-drawer-1",
    "wj-drawer-2",    "wj-drawer-1-pulse", "wj-drawer-2-pulse",
};

// The printer's pages: its home page and every page of it linked from
// there, where the app may put its forms and actions.
std::vector<std::string> PrinterPages(WebSetup &web)
{
  std::string home = WebUrl(web.app.server, "/" + web.app.name);
  std::vector<std::string> pages = {home};
  if (!Navigate(web.browser, home))
    return pages;
  std::string links = Evaluate(web.browser, "Array.from(document.querySelectorAll('a[href]')).map(a => a.href)"
                                            ".filter(h => h.startsWith(" +
                                                JsString(home + "/") + ")).join('\\n')");
  std::size_t start = 0;
  while (start < links.size())
  {
    std::size_t end = links.find('\n', start);
    std::string link = links.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (std::find(pages.begin(), pages.end(), link) == pages.end())
      pages.push_back(link);
    start = end == std::string::npos ? links.size() : end + 1;
  }
  return pages;
}

// Loads the first printer page on which the selector finds an element.
std::string FindPageWith(WebSetup &web, const std::string &selector)
{
  for (const std::string &page : PrinterPages(web))
    if (Navigate(web.browser, page) &&
        Evaluate(web.browser, "document.querySelector(" + JsString(selector) + ") !== null") == "true")
      return page;
  return "";
}

// The value a form control shows: the selected option, the box's state or
// the field's text.
std::string ControlValue(Browser &browser, const std::string &name)
{
  return Evaluate(browser, "(e => e.type === 'checkbox' ? String(e.checked) : e.value)(document.querySelector("
                           "'[name=\"" +
                               name + "\"]'))");
}

TEST(WebInterface, PrinterPageShowsTheVendorOptions)
{
  WebSetup web;
  ASSERT_EQ(StartWeb(web), "");
  std::string page = FindPageWith(web, "[name=\"wj-cut-document\"]");
  ASSERT_NE(page, "") << "no printer page has a wj-cut-document control\n" << web.app.server.Log();
  for (const char *name : VendorAttributes)
  {
    SCOPED_TRACE(name);
    std::string shown = ControlValue(web.browser, name);
    EXPECT_EQ(shown.rfind("ERROR", 0), std::string::npos) << "no control on " << page << ": " << shown;
    // Keywords compare as text; the others as their IPP text form.
    IppPtr printer = GetPrinterAttributes(web.app.uri);
    ipp_attribute_t *value =
        ippFindAttribute(printer.get(), (std::string(name) + "-default").c_str(), IPP_TAG_ZERO);
    ASSERT_NE(value, nullptr) << "the printer has no " << name << "-default";
    char text[256];
    ippAttributeString(value, text, sizeof text);
    EXPECT_EQ(shown, text);
    // The options are offered with their labels, not just as controls.
    EXPECT_EQ(Evaluate(web.browser, "document.querySelector('[name=\"" + std::string(name) +
                                        "\"]').closest('tr, label, div, p') !== null"),
              "true");
  }
}

TEST(WebInterface, DefaultSetThroughTheFormChangesTheNextJob)
{
  WebSetup web;
  ASSERT_EQ(StartWeb(web), "");
  std::string page = FindPageWith(web, "[name=\"wj-cut-document\"]");
  ASSERT_NE(page, "") << web.app.server.Log();
  std::string set = "(f => { f.querySelector('[name=\"wj-cut-document\"]').value = 'none';"
                    " f.querySelector('[name=\"wj-drawer-1\"]').value = 'before';"
                    " const b = f.querySelector('[type=\"submit\"], button:not([type]), button[type=\"submit\"]');"
                    " if (b) b.click(); else f.submit(); })"
                    "(document.querySelector('[name=\"wj-cut-document\"]').form)";
  ASSERT_TRUE(EvaluateAndWaitForLoad(web.browser, set)) << web.browser.Log();
  EXPECT_EQ(PrinterStrings(web.app.uri, "wj-cut-document-default"), std::vector<std::string>{"none"})
      << Evaluate(web.browser, "document.body.innerText");
  EXPECT_EQ(PrinterStrings(web.app.uri, "wj-drawer-1-default"), std::vector<std::string>{"before"});

  EXPECT_EQ(SampleReceiptPrintsAsTheFilter(web.app, "zelCutDoc=0 zelDrawer1=1"), "");
}

TEST(WebInterface, OpenDrawerOneReachesThePrinter)
{
  WebSetup web;
  ASSERT_EQ(StartWeb(web), "");
  // A button, a submit input or a link that reads "Open drawer 1".
  std::string find = "Array.from(document.querySelectorAll('button, input[type=\"submit\"], a'))"
                     ".find(e => (e.innerText || e.value || '').trim() === 'Open drawer 1')";
  std::string page;
  for (const std::string &candidate : PrinterPages(web))
    if (Navigate(web.browser, candidate) && Evaluate(web.browser, find + " !== undefined") == "true")
    {
      page = candidate;
      break;
    }
  ASSERT_NE(page, "") << "no printer page has an \"Open drawer 1\" action\n" << web.app.server.Log();
  ASSERT_TRUE(EvaluateAndWaitForLoad(web.browser, find + ".click()"));

  Bytes sent;
  ASSERT_TRUE(CollectConnections(web.app.device, 0, 20000, &sent)) << web.app.server.Log();
  Paper paper = DecodeStream(sent);
  ASSERT_TRUE(paper.ok) << paper.error;
  EXPECT_EQ(paper.drawerPulses[0], 1);
  EXPECT_EQ(paper.drawerPulses[1], 0);
  EXPECT_TRUE(InkRows(paper).empty()) << "the drawer action printed something";
}

// A multipart body whose last part is cut short after its headers, posted
// to a form page with no session: PAPPL's own form reader searched on far
// past the body and ended the server.  No browser: any HTTP client can.
TEST(WebInterface, MultipartFormCutShortLeavesTheServerUp)
{
  AppWithPrinter app;
  ASSERT_EQ(StartAppWithPrinter(app, "wj5300pos_80mm"), "");
  const std::string body = "Content-Disposition: form-data; name=\"x\"\r\n\r\nab";
  const std::string contentType = "multipart/form-data; boundary=" + std::string(300, 'Q');
  for (const std::string &page : {"/" + app.name + "/config", "/" + app.name + "/drawers"})
  {
    SCOPED_TRACE(page);
    http_t *http = httpConnect2("127.0.0.1", app.server.port, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                30000, nullptr);
    ASSERT_NE(http, nullptr);
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, contentType.c_str());
    httpSetLength(http, body.size());
    ASSERT_EQ(httpPost(http, page.c_str()), 0);
    ASSERT_EQ(httpWrite2(http, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    http_status_t status;
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE)
    {
    }
    httpFlush(http);
    httpClose(http);
    ASSERT_TRUE(ProcessRunning(app.server.process)) << app.server.Log();
    EXPECT_NE(status, HTTP_STATUS_ERROR) << "no answer";
  }
  EXPECT_FALSE(GetPrinterAttributes(app.uri) == nullptr) << app.server.Log();
}

} // namespace
