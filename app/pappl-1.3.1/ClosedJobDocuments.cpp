#include "ClosedJobDocuments.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "RequestRefusal.h"

namespace
{

pappl_system_t *JobSystem = nullptr;

pappl_job_t *FindRequestJob(ipp_t *request)
{
  ipp_attribute_t *uri = FindTargetUri(request);
  if (!JobSystem || !uri || !std::strcmp(ippGetName(uri), "system-uri"))
    return nullptr;
  char scheme[32], userpass[32], host[256], resource[256];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, ippGetString(uri, 0, nullptr), scheme, sizeof scheme, userpass,
                      sizeof userpass, host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
    return nullptr;
  pappl_printer_t *printer = papplSystemFindPrinter(JobSystem, resource, 0, nullptr);
  if (!printer)
    return nullptr;
  int jobId = 0;
  const char *last = std::strrchr(resource, '/');
  if (!std::strcmp(ippGetName(uri), "job-uri") && last)
  {
    char *end = nullptr;
    errno = 0;
    long id = std::strtol(last + 1, &end, 10);
    jobId = errno || *end || id <= 0 || id > 0x7FFFFFFF ? 0 : static_cast<int>(id);
  }
  else
    jobId = ippGetInteger(ippFindAttribute(request, "job-id", IPP_TAG_INTEGER), 0);
  return jobId > 0 ? papplPrinterFindJob(printer, jobId) : nullptr;
}

} // namespace

void SetClosedJobSystem(pappl_system_t *system)
{
  JobSystem = system;
}

bool IsSendDocumentToClosedJob(ipp_t *request)
{
  if (ippGetOperation(request) != IPP_OP_SEND_DOCUMENT)
    return false;
  pappl_job_t *job = FindRequestJob(request);
  return job && (papplJobGetState(job) > IPP_JSTATE_HELD || papplJobGetFilename(job));
}
