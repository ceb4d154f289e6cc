// Decimal text of an int, as printf's "%d" writes it, without printf: for
// message lines that come several a band.
#pragma once

// Writes value at out (at most 11 characters, no terminating zero) and
// returns the end.
char *AppendDecimal(char *out, int value);
