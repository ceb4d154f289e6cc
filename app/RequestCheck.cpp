// Refusing unsupported vendor values with the standard IPP status.
//
// PAPPL 1.3.1 calls the system's operation callback only for operations it
// does not handle itself, so Print-Job, Validate-Job, Create-Job and
// Set-Printer-Attributes never reach it, and PAPPL checks no vendor values.
// The one place where the application sees a request before PAPPL acts on
// it is libcups' ippRead, which PAPPL calls to read each request: this
// executable defines ippRead, calls the library's own, and when the request
// just read carries an unsupported vendor value (or is a request that PAPPL
// would crash on, see RequestSafety.h) it gives the request an
// operation code of its own.  PAPPL then hands the request to the
// operation callback, which answers client-error-attributes-or-values-not-
// supported with the refused attributes in the unsupported-attributes
// group, as PAPPL answers for its own attributes; nothing is created or
// changed, and PAPPL discards the document data that follows.
//
// ippRead also notes the printer each request is for (RasterCheck.cpp), and
// the executable defines ippWrite, which PAPPL calls to send each response,
// to count up-times from 1 as IPP does.
#include <cstring>
#include <initializer_list>
#include <dlfcn.h>

#include "PrinterApp.h"
#include "RequestSafety.h"
#include "VendorValidation.h"

namespace
{

// In the private range of IPP operation codes, away from PAPPL's own.
constexpr ipp_op_t RefusedOperation = static_cast<ipp_op_t>(0x4F57);

using IppReadFunction = ipp_state_t (*)(http_t *, ipp_t *);
using IppWriteFunction = ipp_state_t (*)(http_t *, ipp_t *);

// A request is read and answered on one client thread.
struct PendingRefusal
{
  ipp_t *Request = nullptr;
  ipp_op_t Operation = IPP_OP_CUPS_NONE;
};

thread_local PendingRefusal Pending;

IppReadFunction FindLibraryIppRead()
{
  static IppReadFunction function = reinterpret_cast<IppReadFunction>(dlsym(RTLD_NEXT, "ippRead"));
  return function;
}

IppWriteFunction FindLibraryIppWrite()
{
  static IppWriteFunction function = reinterpret_cast<IppWriteFunction>(dlsym(RTLD_NEXT, "ippWrite"));
  return function;
}

// PAPPL 1.3.1 counts up-times as whole seconds since the start, 0 during the
// first one; IPP's range is 1 to MAX.  Counted up to the second running.
void RaiseUpTimes(ipp_t *message)
{
  for (ipp_attribute_t *attr = ippFirstAttribute(message); attr; attr = ippNextAttribute(message))
  {
    const char *name = ippGetName(attr);
    if (!name || ippGetValueTag(attr) != IPP_TAG_INTEGER || ippGetCount(attr) != 1 || ippGetInteger(attr, 0) >= 1)
      continue;
    if (!std::strcmp(name, "printer-up-time") || !std::strcmp(name, "system-up-time") ||
        !std::strcmp(name, "job-printer-up-time"))
      ippSetInteger(message, &attr, 0, 1);
  }
}

void CheckRequest(http_t *http, ipp_t *request)
{
  // Only requests: a response (read by this program's own subcommands)
  // carries no target URI.  Any URI PAPPL would take: a printer's
  // operations also come addressed to a job-uri without a job number.
  if (!http || !FindTargetUri(request))
    return;
  // As an int: a client may send any 16-bit code, which the enum cannot hold.
  const int operation = ippGetOperation(request);
  // Repeated groups end the server whatever the operation.
  if (!IsCheckedOperation(operation) && HasNoRepeatedGroups(request))
    return;
  RefusedAttributes refused;
  if (!FindRefusedAttributes(request, refused))
    return;
  Pending.Request = request;
  Pending.Operation = static_cast<ipp_op_t>(operation); // one of the checked ones
  ippSetOperation(request, RefusedOperation);
}

} // namespace

ipp_attribute_t *FindTargetUri(ipp_t *request)
{
  for (const char *name : {"system-uri", "printer-uri", "job-uri"})
    if (ipp_attribute_t *uri = ippFindAttribute(request, name, IPP_TAG_URI))
      return uri;
  return nullptr;
}

extern "C" ipp_state_t ippRead(http_t *http, ipp_t *ipp)
{
  IppReadFunction read = FindLibraryIppRead();
  if (!read)
    return IPP_STATE_ERROR;
  ipp_state_t state = read(http, ipp);
  if (state == IPP_STATE_DATA && ipp)
  {
    NoteRequestTarget(ipp);
    FoldRequestedAttributes(ipp);
    CheckRequest(http, ipp);
  }
  return state;
}

extern "C" ipp_state_t ippWrite(http_t *http, ipp_t *ipp)
{
  IppWriteFunction write = FindLibraryIppWrite();
  if (!write)
    return IPP_STATE_ERROR;
  // Once, before the first byte of the message goes out.
  if (ipp && ippGetState(ipp) == IPP_STATE_IDLE)
  {
    RaiseUpTimes(ipp);
    OfferNoCompression(ipp);
  }
  return write(http, ipp);
}

bool RespondToRefusedRequest(pappl_client_t *client, void *data)
{
  (void)data;
  ipp_t *request = papplClientGetRequest(client);
  if (!request || request != Pending.Request || ippGetOperation(request) != RefusedOperation)
    return false;
  // The response tells the client about its request as sent.
  ippSetOperation(request, Pending.Operation);
  Pending = PendingRefusal();
  RefusedAttributes refused;
  FindRefusedAttributes(request, refused);
  for (std::size_t i = 0; i < refused.Count; ++i)
    papplClientRespondIPPUnsupported(client, refused.Attributes[i]);
  if (!refused.Count)
    papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "Unsupported attribute values.");
  return true;
}
