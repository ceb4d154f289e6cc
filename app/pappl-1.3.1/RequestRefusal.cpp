// Refusing unsupported vendor values with the standard IPP status.
//
// PAPPL 1.3.1 calls the system's operation callback only for operations it
// does not handle itself, so Print-Job, Validate-Job, Create-Job and
// Set-Printer-Attributes never reach it, and PAPPL checks no vendor values.
// The one place where the application sees a request before PAPPL acts on
// it is libcups' ippRead, which PAPPL calls to read each request: this
// executable defines ippRead, calls the library's own, and when the request
// just read carries an unsupported vendor value (or is a request that PAPPL
// would crash on, see UnsafeRequests.h) it gives the request an
// operation code of its own.  PAPPL then hands the request to the
// operation callback, which answers client-error-attributes-or-values-not-
// supported with the refused attributes in the unsupported-attributes
// group, as PAPPL answers for its own attributes; nothing is created or
// changed, and PAPPL discards the document data that follows.
//
// ippRead (IppReadHook.cpp) also notes the printer each request is for
// (GreyPageCheck.h), and
// the executable defines ippWrite, which PAPPL calls to send each response,
// to count up-times from 1 as IPP does (UpTimes.h).
#include "RequestRefusal.h"

#include <initializer_list>

#include "ClosedJobDocuments.h"
#include "DocumentCompression.h"
#include "UnsafeRequests.h"
#include "VendorValidation.h"

namespace
{

// In the private range of IPP operation codes, away from PAPPL's own.
constexpr ipp_op_t RefusedOperation = static_cast<ipp_op_t>(0x4F57);

// A request is read and answered on one client thread.
struct PendingRefusal
{
  ipp_t *Request = nullptr;
  ipp_op_t Operation = IPP_OP_CUPS_NONE;
  bool ClosedJob = false; // a Send-Document for a job that takes no more (ClosedJobDocuments.h)
};

thread_local PendingRefusal Pending;

} // namespace

ipp_attribute_t *FindTargetUri(ipp_t *request)
{
  for (const char *name : {"system-uri", "printer-uri", "job-uri"})
    if (ipp_attribute_t *uri = ippFindAttribute(request, name, IPP_TAG_URI))
      return uri;
  return nullptr;
}

bool IsCheckedOperation(int operation)
{
  switch (operation)
  {
  case IPP_OP_PRINT_JOB:
  case IPP_OP_VALIDATE_JOB:
  case IPP_OP_CREATE_JOB:
  case IPP_OP_SEND_DOCUMENT:
  case IPP_OP_SET_PRINTER_ATTRIBUTES:
  case IPP_OP_CREATE_PRINTER:
  case IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS:
  case IPP_OP_CREATE_JOB_SUBSCRIPTIONS:
  case IPP_OP_CREATE_SYSTEM_SUBSCRIPTIONS:
    return true;
  default:
    return false;
  }
}

bool FindRefusedAttributes(ipp_t *request, RefusedAttributes &refused)
{
  refused.Count = 0;
  // Refused as a whole: there is no one attribute to name.
  bool any = !HasNoRepeatedGroups(request);
  // Both set a printer's attributes, its -default ones included.
  const int operation = ippGetOperation(request); // any 16-bit code, see IsCheckedOperation
  bool defaults = operation == IPP_OP_SET_PRINTER_ATTRIBUTES || operation == IPP_OP_CREATE_PRINTER;
  // PAPPL checks the size of a new job's first media-col itself, and none
  // of Send-Document's.  Found before the loop, which ippFindAttribute
  // would disturb.
  ipp_attribute_t *sizeCheckedMediaCol =
      operation == IPP_OP_SEND_DOCUMENT ? nullptr : ippFindAttribute(request, "media-col", IPP_TAG_ZERO);
  for (ipp_attribute_t *attr = ippFirstAttribute(request); attr; attr = ippNextAttribute(request))
  {
    if (!ippGetName(attr))
      continue;
    bool safe = defaults ? IsSafePrinterSetting(attr) : IsSafeJobSetting(attr, sizeCheckedMediaCol);
    if (IsSupportedVendorValue(attr, defaults) && safe && IsAcceptedCompression(attr))
      continue;
    any = true;
    if (refused.Count < MaxRefusedAttributes)
      refused.Attributes[refused.Count++] = attr;
  }
  return any;
}

void MarkRefusedRequest(http_t *http, ipp_t *request)
{
  // Only requests: most responses carry no target URI, and those that do
  // (a job's job-uri) have a status, not a checked operation, in the same
  // field (README.md).  Any URI PAPPL would take: a printer's operations
  // also come addressed to a job-uri without a job number.
  if (!http || !FindTargetUri(request))
    return;
  // As an int: a client may send any 16-bit code, which the enum cannot hold.
  const int operation = ippGetOperation(request);
  // Repeated groups end the server whatever the operation.
  if (!IsCheckedOperation(operation) && HasNoRepeatedGroups(request))
    return;
  bool closedJob = IsSendDocumentToClosedJob(request);
  RefusedAttributes refused;
  if (!closedJob && !FindRefusedAttributes(request, refused))
    return;
  Pending.Request = request;
  Pending.Operation = static_cast<ipp_op_t>(operation); // one of the checked ones
  Pending.ClosedJob = closedJob;
  ippSetOperation(request, RefusedOperation);
}

bool RespondToRefusedRequest(pappl_client_t *client, void *data)
{
  (void)data;
  ipp_t *request = papplClientGetRequest(client);
  if (!request || request != Pending.Request || ippGetOperation(request) != RefusedOperation)
    return false;
  // The response tells the client about its request as sent.
  ippSetOperation(request, Pending.Operation);
  bool closedJob = Pending.ClosedJob;
  Pending = PendingRefusal();
  if (closedJob)
  {
    papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE, "The job takes no more documents.");
    return true;
  }
  RefusedAttributes refused;
  FindRefusedAttributes(request, refused);
  for (std::size_t i = 0; i < refused.Count; ++i)
    papplClientRespondIPPUnsupported(client, refused.Attributes[i]);
  if (!refused.Count)
    papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "Unsupported attribute values.");
  return true;
}
