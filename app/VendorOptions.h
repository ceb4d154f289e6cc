// The printer application's vendor attributes: their IPP names, syntaxes,
// supported values and defaults, and how a job's values (or the printer's
// defaults) become the encoder core's JobOptions.  No PAPPL here, so that
// the mapping can be tested and fuzzed on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <cups/cups.h>

#include "EncoderState.h"

enum class VendorSyntax
{
  Keyword,     // one of a list of keywords, each standing for a number
  Boolean,     // true / false
  IntegerList, // one of a list of integers
  Range,       // an integer in [Low, High]
};

struct VendorKeyword
{
  const char *Keyword;
  int Value; // the JobOptions value it stands for
};

struct VendorAttribute
{
  const char *Name;         // e.g. "wj-cut-document"; -default and -supported are derived
  VendorSyntax Syntax;
  const VendorKeyword *Keywords; // Keyword syntax
  std::size_t NumKeywords;
  const int *Integers;           // IntegerList syntax
  std::size_t NumIntegers;
  int Low, High;                 // Range syntax
  const char *DefaultText;       // the built-in default, as IPP text ("skip-both", "100", "false")
  int JobOptions::*Field;        // where the value goes
  int TrueValue, FalseValue;     // Boolean syntax: the JobOptions values
};

constexpr std::size_t NumVendorAttributes = 11;

// The table, in the order the web page shows them.
const std::array<VendorAttribute, NumVendorAttributes> &GetVendorAttributes();

// The attribute named name (without -default), or null.
const VendorAttribute *FindVendorAttribute(const char *name);
// The attribute whose "<name>-default" is defaultName, or null.
const VendorAttribute *FindVendorAttributeByDefaultName(const char *defaultName);

// Reads text (as ippAttributeString writes a value, or as typed in a form)
// as a supported value of attribute; false when it is none.  *value is the
// JobOptions value.
bool ParseVendorValue(const VendorAttribute &attribute, const char *text, int *value);

// Writes the IPP text of a JobOptions value of attribute ("partial-after"),
// or an empty string when the value is not one of the attribute's.
void FormatVendorValue(const VendorAttribute &attribute, int value, char *buffer, std::size_t size);

// Where each option of a job came from, for the job's log.
enum class OptionSource
{
  Job,
  PrinterDefault,
  BuiltInDefault,
};

// What the finishings attribute of a job asked for.
enum class JobFinishings
{
  NotSent, // neither finishings nor finishings-col in the job
  None,    // sent, without trim
  Trim,    // sent, with trim
};

struct ResolvedOptions
{
  JobOptions Options;
  std::array<OptionSource, NumVendorAttributes> Sources{};
  // Names of stored defaults that were not supported values and were
  // replaced by the built-in default (a defaults file edited by hand, or
  // a web form posted with a value of its own).
  std::array<bool, NumVendorAttributes> BadDefault{};
  bool CutFromFinishings = false; // the document cut was decided by finishings
};

// The job's options: for each attribute the job's value, else the
// printer's default, else the built-in default.  jobValues and
// printerDefaults are name=value lists keyed by the attribute names
// (without -default).  A job value that is not supported is never taken
// (the request was refused before; here it falls back as if absent).
// finishings decides the document cut only when the job sent no
// wj-cut-document: trim cuts after the job (a full cut when the default cut
// is a full one, else a partial one), none does not cut.
ResolvedOptions ResolveJobOptions(int numJobValues, cups_option_t *jobValues, int numPrinterDefaults,
                                  cups_option_t *printerDefaults, JobFinishings finishings);

// The built-in defaults alone.
JobOptions DefaultJobOptions();
// The printer's finishings-default, for driverless clients (which send
// finishings in every job): trim when the built-in document cut falls after
// the job, as a job of finishings trim would cut; else none.
ipp_finishings_t DefaultFinishings();
