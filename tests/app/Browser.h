// A real headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: requests on descriptor 3, answers on 4, each
// message a JSON text ended by a NUL), so that no port and no extra driver
// program is needed.
#pragma once

#include "AppHarness.h"

#include <string>

namespace wjapp
{

struct Browser
{
  Process process;
  std::string dir;      // profile, home and log
  int toBrowser = -1;   // our end of its descriptor 3
  int fromBrowser = -1; // our end of its descriptor 4
  std::string pending;  // bytes read past the last whole message
  int nextId = 1;
  std::string sessionId; // the page's session
  std::string Log() const;
  ~Browser();
};

// Starts Chromium as the server user with an empty profile and opens one
// page.  Empty on success.
std::string StartBrowser(Browser &browser);
void StopBrowser(Browser &browser);

// Loads url and waits until the document is complete.
bool Navigate(Browser &browser, const std::string &url);
// Evaluates a JavaScript expression in the page; its value as a string
// (String(value)), or "ERROR: ..." when it threw or the browser did not
// answer.
std::string Evaluate(Browser &browser, const std::string &expression);
// Evaluates an expression that starts a navigation (a click, a submit) and
// waits until the next document is complete.
bool EvaluateAndWaitForLoad(Browser &browser, const std::string &expression);

// Calls a DevTools method in the page's session (params a JSON object);
// the answer's message, empty when none came.
std::string CallInPage(Browser &browser, const std::string &method, const std::string &params);
// The string value of "key" in a DevTools message, empty when it has none.
std::string MessageString(const std::string &message, const std::string &key);

// A JavaScript string literal of text.
std::string JsString(const std::string &text);

// An 80 mm printer on the application and a browser for its pages; the
// browser goes first when it ends.
struct WebSetup
{
  AppWithPrinter app;
  Browser browser;
};

// Starts the application, then the browser; empty on success.
std::string StartWeb(WebSetup &web);

} // namespace wjapp
