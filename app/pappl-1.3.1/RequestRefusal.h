// Refusing requests with the standard IPP status before PAPPL 1.3.1 acts
// on them: unsupported vendor values (VendorValidation.h), which PAPPL
// takes as they come, and the requests PAPPL would end the server on
// (UnsafeRequests.h).
//
// PAPPL 1.3.1 calls the system's operation callback only for operations it
// does not handle itself, so Print-Job, Validate-Job, Create-Job and
// Set-Printer-Attributes never reach it.  ippRead (IppReadHook.cpp) hands
// each request it reads to MarkRefusedRequest, which gives a refused
// request an operation code of its own; PAPPL then passes it to the
// operation callback, RespondToRefusedRequest, which answers client-error-
// attributes-or-values-not-supported with the refused attributes in the
// unsupported-attributes group, as PAPPL answers for its own attributes.
// Nothing is created or changed, and PAPPL discards the document data that
// follows.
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
