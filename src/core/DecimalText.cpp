/*
 * Collects an int's digits lowest first, then writes them out reversed.
 */
#include "DecimalText.h"

char *AppendDecimal(char *out, int value)
{
  // Unsigned, so that INT_MIN's magnitude does not overflow.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  // Ten suffice: INT_MIN's magnitude is 2147483648.
  char digits[10];
  int count = 0;
  do
  {
    // Reached once even for 0, giving "0".
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0)
    *out++ = '-';
  while (count > 0)
    *out++ = digits[--count];
  return out;
}
