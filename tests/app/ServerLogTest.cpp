// What the server's log says, read as a shop's admin reads it.
#include "AppHarness.h"

#include <gtest/gtest.h>

#include <regex>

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
  const std::regex starting("Starting log, system up [0-9]+ second\\(s\\), 0 printer\\(s\\), listening for "
                            "connections on '[^']+' from up to [0-9]+ clients\\.");
  EXPECT_TRUE(std::regex_search(log, starting)) << log.substr(0, 2000);
  StopAppServer(server);
}

} // namespace
