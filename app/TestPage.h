// The printer's test page.
#pragma once

#include <cstddef>

#include <pappl/pappl.h>

// Writes the test page for printer into the spool folder as a 1-bit PWG
// raster file and puts its name in filename; false when it could not.
bool WriteTestPage(pappl_printer_t *printer, char *filename, std::size_t size);
