// Vendor attribute values are checked before PAPPL handles a request.
#include "PrinterApp.h"

bool RespondToRefusedRequest(pappl_client_t *client, void *data)
{
  (void)client;
  (void)data;
  return false;
}
