/*
 * Drives a headless Chromium over two pipes with its DevTools protocol: JSON messages, each ended
 * by a NUL byte. Call numbers a request and writes it, then AwaitAnswer reads until the answer
 * with that number arrives; the page functions are built on this pair. The Browser object carries
 * the shared state: both pipe ends, unread bytes, the next id and the session of the attached
 * page. StartBrowser must succeed first, because page calls need that session id. Answers stay raw
 * text that is searched for a key, not parsed into a tree.
 */
#include "Browser.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace wjapp
{

namespace
{

std::string JsonString(const std::string &text)
{
  std::string out = "\"";
  for (char ch : text)
  {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character below.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\')
      out += std::string("\\") + static_cast<char>(c);
    else if (c < 0x20)
    {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    }
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

// Decodes the JSON string literal that starts at text[at] (the quote).
std::string ParseJsonString(const std::string &text, std::size_t at)
{
  std::string out;
  for (std::size_t i = at + 1; i < text.size(); ++i)
  {
    char c = text[i];
    if (c == '"')
      break;
    if (c != '\\' || i + 1 >= text.size())
    {
      out += c;
      continue;
    }
    char e = text[++i];
    switch (e)
    {
    case 'n':
      out += '\n';
      break;
    case 't':
      out += '\t';
      break;
    case 'r':
      out += '\r';
      break;
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'u': {
      unsigned code = static_cast<unsigned>(std::stoul(text.substr(i + 1, 4), nullptr, 16));
      // Leaves i on the last hex digit; the loop's own increment then steps past it.
      i += 4;
      // UTF-8; the pages here are ASCII apart from the odd symbol.
      if (code < 0x80)
        out += static_cast<char>(code);
      else if (code < 0x800)
      {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
      else
      {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
      break;
    }
    // Covers the escapes that stand for themselves: quote, backslash and slash.
    default:
      out += e;
      break;
    }
  }
  return out;
}

// The string value of "key" in a message, empty when it has none.
std::string FindString(const std::string &message, const std::string &key)
{
  // Finds the first match at any depth, and only when the value is a string. Quotes inside string
  // values are escaped, so page text cannot imitate a key.
  std::size_t at = message.find("\"" + key + "\":\"");
  if (at == std::string::npos)
    return "";
  // Skips the opening quote, the key, its closing quote and the colon, landing on the value's
  // opening quote.
  return ParseJsonString(message, at + key.size() + 3);
}

bool SendMessage(Browser &browser, const std::string &message)
{
  std::string framed = message + '\0';
  std::size_t sent = 0;
  while (sent < framed.size())
  {
    // A pipe may take part of a long message, so the rest is sent on the next pass.
    ssize_t n = write(browser.toBrowser, framed.data() + sent, framed.size() - sent);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads messages until the answer to `id` arrives; events are dropped.
std::string AwaitAnswer(Browser &browser, int id, int timeoutMs)
{
  // The character after the number is part of the match, so waiting for id 1 does not accept the
  // answer to id 12.
  std::string id1 = "{\"id\":" + std::to_string(id) + ",", id2 = "{\"id\":" + std::to_string(id) + "}";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;)
  {
    std::size_t end;
    // One read may bring several messages or a fragment; whatever follows the last NUL waits in
    // pending for the next read or call.
    while ((end = browser.pending.find('\0')) != std::string::npos)
    {
      std::string message = browser.pending.substr(0, end);
      browser.pending.erase(0, end + 1);
      // Answers begin with their id; events carry "method" instead.
      if (message.rfind(id1, 0) == 0 || message.rfind(id2, 0) == 0)
        return message;
    }
    // Recomputed on each pass, so a stream of events cannot extend the deadline.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count());
    if (left <= 0)
      return "";
    pollfd fd{browser.fromBrowser, POLLIN, 0};
    if (poll(&fd, 1, left) <= 0)
      continue;
    char buffer[65536];
    ssize_t n = read(browser.fromBrowser, buffer, sizeof buffer);
    if (n <= 0)
      return "";
    browser.pending.append(buffer, static_cast<std::size_t>(n));
  }
}

// Returns the whole answer, protocol errors included, or an empty string when the write fails, the
// pipe closes or time runs out. params must already be valid JSON.
std::string Call(Browser &browser, const std::string &method, const std::string &params, bool inSession,
                 int timeoutMs = 30000)
{
  int id = browser.nextId++;
  std::string message =
      "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonString(method) + ",\"params\":" + params;
  if (inSession)
    message += ",\"sessionId\":" + JsonString(browser.sessionId);
  message += "}";
  if (!SendMessage(browser, message))
    return "";
  return AwaitAnswer(browser, id, timeoutMs);
}

// Polls up to 300 times, 100 ms apart. A non-empty notHref rejects a page still at that address; a
// failed evaluation starts with "ERROR: " and counts as not ready.
bool WaitForComplete(Browser &browser, const std::string &notHref)
{
  for (int i = 0; i < 300; ++i)
  {
    std::string state = Evaluate(browser, "document.readyState + ' ' + location.href");
    if (state.rfind("complete ", 0) == 0 && (notHref.empty() || state != "complete " + notHref))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

} // namespace

std::string Browser::Log() const
{
  return ReadFileText(dir + "/log");
}

Browser::~Browser()
{
  StopBrowser(*this);
}

std::string StartBrowser(Browser &browser)
{
  std::string program = FindProgram("chromium");
  if (program.empty())
    return "no chromium";
  browser.dir = PrivateDir("browser");
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    return "pipe";
  ProcessLaunch launch;
  launch.argv = {program,
                 "--headless",
                 "--disable-gpu",
                 "--disable-quic",
                 "--no-first-run",
                 "--disable-background-networking",
                 "--disable-component-update",
                 "--disable-sync",
                 "--user-data-dir=" + browser.dir + "/profile",
                 "--remote-debugging-pipe"};
  // Chromium's sandbox refuses to run as root; the tests drop root before
  // starting it, so this is only for a run that cannot.
  if (!ServerUser().drop && geteuid() == 0)
    launch.argv.push_back("--no-sandbox");
  launch.argv.push_back("about:blank");
  launch.env = {"HOME=" + browser.dir, "TMPDIR=" + browser.dir, "LANG=C"};
  launch.cwd = browser.dir;
  launch.logPath = browser.dir + "/log";
  // Order matters: Chromium reads commands from descriptor 3 and writes answers to descriptor 4.
  launch.keepFds = {toChild[0], fromChild[1]};
  bool started = StartProcess(browser.process, launch);
  // With the child's ends closed here, a browser that exits shows up as end of file in AwaitAnswer
  // instead of a wait until timeout.
  close(toChild[0]);
  close(fromChild[1]);
  // Stored before the start is checked, so StopBrowser closes them after a failed start too.
  browser.toBrowser = toChild[1];
  browser.fromBrowser = fromChild[0];
  if (!started)
    return "fork";

  std::string created = Call(browser, "Target.createTarget", "{\"url\":\"about:blank\"}", false, 60000);
  std::string targetId = FindString(created, "targetId");
  if (targetId.empty())
    return "no page target: " + created + "\n" + browser.Log();
  // With flatten, page messages share this pipe and are told apart by sessionId.
  std::string attached = Call(browser, "Target.attachToTarget",
                              "{\"targetId\":" + JsonString(targetId) + ",\"flatten\":true}", false);
  browser.sessionId = FindString(attached, "sessionId");
  if (browser.sessionId.empty())
    return "cannot attach: " + attached;
  Call(browser, "Page.enable", "{}", true);
  Call(browser, "Runtime.enable", "{}", true);
  return "";
}

void StopBrowser(Browser &browser)
{
  // Closing the command pipe ends the browser's input before the signal; the answer pipe stays
  // open until the process has been stopped. Setting -1 keeps the destructor from closing a
  // descriptor twice after an explicit stop.
  if (browser.toBrowser >= 0)
  {
    close(browser.toBrowser);
    browser.toBrowser = -1;
  }
  StopProcess(browser.process, SIGTERM, 10000);
  if (browser.fromBrowser >= 0)
  {
    close(browser.fromBrowser);
    browser.fromBrowser = -1;
  }
}

std::string StartWeb(WebSetup &web)
{
  std::string error = StartAppWithPrinter(web.app, "wj5300pos_80mm");
  if (error.empty())
    error = StartBrowser(web.browser);
  return error;
}

bool Navigate(Browser &browser, const std::string &url)
{
  std::string answer = Call(browser, "Page.navigate", "{\"url\":" + JsonString(url) + "}", true);
  // A load failure such as a refused connection arrives as errorText inside an otherwise normal
  // answer.
  if (answer.empty() || answer.find("\"errorText\"") != std::string::npos)
    return false;
  return WaitForComplete(browser, "");
}

std::string Evaluate(Browser &browser, const std::string &expression)
{
  // String() makes the result text, since FindString would miss a bare number: 42 comes back as
  // "42".
  std::string answer = Call(browser, "Runtime.evaluate",
                            "{\"expression\":" + JsonString("String(" + expression + ")") +
                                ",\"returnByValue\":true,\"awaitPromise\":true}",
                            true);
  if (answer.empty())
    return "ERROR: no answer";
  if (answer.find("\"exceptionDetails\"") != std::string::npos)
    return "ERROR: " + FindString(answer, "description");
  return FindString(answer, "value");
}

bool EvaluateAndWaitForLoad(Browser &browser, const std::string &expression)
{
  // nextId grows with every call, so an earlier mark is not reused.
  std::string marker = "wj" + std::to_string(browser.nextId);
  // A mark on the old document tells it apart from the next one, even when
  // both have the same address (a form that posts to its own page).
  Evaluate(browser, "window." + marker + " = true");
  // Started after the answer: an evaluation that navigates is never answered.
  if (Evaluate(browser, "(setTimeout(() => { " + expression + "; }, 0), 'started')") != "started")
    return false;
  for (int i = 0; i < 300; ++i)
  {
    // "complete true" is still the old document and "loading false" the new one in progress;
    // "complete false" means the new one has loaded.
    std::string state = Evaluate(browser, "document.readyState + ' ' + (window." + marker + " === true)");
    if (state == "complete false")
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string CallInPage(Browser &browser, const std::string &method, const std::string &params)
{
  return Call(browser, method, params, true);
}

std::string MessageString(const std::string &message, const std::string &key)
{
  return FindString(message, key);
}

// A JSON literal also serves as a JavaScript string, so text can be spliced into an expression for
// Evaluate.
std::string JsString(const std::string &text)
{
  return JsonString(text);
}

} // namespace wjapp
