/*
 * Passes the arguments to RunTestPageJob and exits with its status.
 */
#include "TestPage.h"

int main(int argc, char *argv[])
{
  return RunTestPageJob(argc, argv);
}
