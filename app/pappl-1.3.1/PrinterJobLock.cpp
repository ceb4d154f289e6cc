// One job at a time on each printer; see the header.
#include "PrinterJobLock.h"

#include <map>
#include <memory>

namespace
{

// By printer id: ids are not reused while the server runs, and a lock
// outlives its printer (a few bytes each), so a job of a deleted printer
// still finds its lock.
struct PrinterJobLocks
{
  std::mutex Mutex;
  std::map<int, std::unique_ptr<std::mutex>> ByPrinter;
};

std::mutex &FindPrinterJobLock(pappl_printer_t *printer)
{
  static PrinterJobLocks locks;
  std::lock_guard<std::mutex> guard(locks.Mutex);
  std::unique_ptr<std::mutex> &lock = locks.ByPrinter[papplPrinterGetID(printer)];
  if (!lock)
    lock = std::make_unique<std::mutex>();
  return *lock;
}

thread_local pappl_printer_t *HeldPrinter = nullptr;

} // namespace

HeldJobLock::HeldJobLock(pappl_printer_t *printer)
{
  if (!printer || HeldPrinter == printer)
    return;
  Lock = std::unique_lock<std::mutex>(FindPrinterJobLock(printer));
  HeldPrinter = printer;
}

HeldJobLock::~HeldJobLock()
{
  if (Lock.owns_lock())
    HeldPrinter = nullptr;
}
