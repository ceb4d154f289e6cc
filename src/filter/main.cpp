/*
 * Runs one filter job and exits with its status, 1 if no page arrives.
 */
#include "rastertowj5300pos.h"

int main(int argc, char *argv[])
{
  return RunFilterJob(argc, argv);
}
