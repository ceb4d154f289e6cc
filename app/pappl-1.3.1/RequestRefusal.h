// Refusing requests with the standard IPP status before PAPPL 1.3.1 acts
// on them: unsupported vendor values (VendorValidation.h), which PAPPL
// takes as they come, and the requests PAPPL would end the server on
// (UnsafeRequests.h).  ippRead (IppReadHook.cpp) marks them, the system's
// operation callback answers them; how, see RequestRefusal.cpp.
#pragma once

#include <cstddef>

#include <pappl/pappl.h>

// The most attributes one request can have refused; the rest are refused
// with them but not listed.
constexpr std::size_t MaxRefusedAttributes = 32;

struct RefusedAttributes
{
  std::size_t Count = 0;
  ipp_attribute_t *Attributes[MaxRefusedAttributes] = {};
};

// The URI a request is for, as PAPPL 1.3.1 picks it: system-uri, else
// printer-uri, else job-uri (whose path also names the printer, and a job
// only when it ends in a job number).  Null when there is none.  The grey
// page check finds the printer by it too.
ipp_attribute_t *FindTargetUri(ipp_t *request);

// True when request is an operation whose requests are checked:
// Print-Job, Validate-Job, Create-Job and Send-Document (the job's wj-*
// attributes), Set-Printer-Attributes and Create-Printer (the printer's
// wj-*-default attributes and its other settings); and the subscription
// operations PAPPL cannot take (UnsafeRequests.h).
// An int, not ipp_op_t: a request may carry any 16-bit operation code,
// which the enum cannot hold.
bool IsCheckedOperation(int operation);

// Collects the request's unsupported vendor values and the attributes
// UnsafeRequests.h refuses; false when there are none.  A request refused
// as a whole (UnsafeRequests.h) lists no attribute.
bool FindRefusedAttributes(ipp_t *request, RefusedAttributes &refused);

// For each message ippRead read: a checked request with refused attributes
// gets the refusal's own operation code, remembered for this thread.
// Responses (read by this program's own subcommands) are left alone.
void MarkRefusedRequest(http_t *http, ipp_t *request);

// The system's operation callback: answers a request MarkRefusedRequest
// marked; false for any other.
bool RespondToRefusedRequest(pappl_client_t *client, void *data);
