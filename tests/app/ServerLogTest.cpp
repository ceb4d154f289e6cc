// What the server's log says, read as a shop's admin reads it.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace wjapp;

namespace
{

// PAPPL 1.3.1 formats the numbers of its log lines in a way that Debian
// 13's C library writes only in part, or not at all: "system up 1
// second(s),  printer(s)".  Every number of PAPPL's starting line is there.
TEST(ServerLog, NumbersAreWhole)
{
  AppServer server;
  ASSERT_EQ(StartAppServer(server), "");
  const std::string log = server.Log();
  // "Starting log, system up N second(s), 0 printer(s), listening for
  // connections on 'HOST:PORT' from up to N clients."
  const std::string start = "Starting log, system up ";
  std::size_t at = log.find(start);
  ASSERT_NE(at, std::string::npos) << log.substr(0, 2000);
  const std::string line = log.substr(at, log.find('\n', at) - at);
  auto NumberAfter = [&line](const std::string &text) {
    std::size_t from = line.find(text);
    return from != std::string::npos && from + text.size() < line.size() &&
           std::isdigit(static_cast<unsigned char>(line[from + text.size()]));
  };
  EXPECT_TRUE(NumberAfter(start)) << line;
  EXPECT_NE(line.find(" second(s), 0 printer(s), listening for connections on '"), std::string::npos) << line;
  EXPECT_TRUE(NumberAfter("' from up to ")) << line;
  StopAppServer(server);
}

} // namespace
