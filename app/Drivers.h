// The printer application's two drivers, one per roll width: PAPPL has one
// margin value per driver, and the 80 mm and 58 mm rolls place the print
// head at different margins.
#pragma once

#include <array>
#include <cstdint>

#include <pappl/pappl.h>

struct PrinterModel
{
  const char *DriverName;     // "wj5300pos_80mm"
  const char *Description;    // make and model shown to users
  int WidthHundredthsMm;      // roll width
  int MarginHundredthsMm;     // left and right margin: the head is centred on the roll
  std::uint32_t HeadDots;     // printable width at 203 dpi
  const char *RollMin;        // smallest custom length
  const char *RollMax;        // largest custom length
  const char *const *Media;   // the fixed lengths
  int NumMedia;
  const char *DefaultMedia;
};

constexpr int PrinterResolution = 203;

constexpr std::size_t NumPrinterModels = 2;
const std::array<PrinterModel, NumPrinterModels> &GetPrinterModels();
// The model of a driver name, or null.
const PrinterModel *FindPrinterModel(const char *driverName);
// The printer's model (from its driver name), or the 80 mm one.
const PrinterModel &GetPrinterModel(pappl_printer_t *printer);

// The image box's left edge in dots when a header has none.
std::uint32_t ModelMarginDots(const PrinterModel &model);

// The printer's one supply, the paper roll (its level is not known).
void SetPaperSupply(pappl_printer_t *printer);

// The drivers' grey-to-black matrices: the flat threshold (gdither) for
// text and bar codes, a 16 x 16 ordered matrix (pdither) for photos.
void FillDitherArrays(pappl_pr_driver_data_t &data);

// For papplMainloop and papplSystemSetPrinterDrivers.
pappl_pr_driver_t *GetDriverList();
bool SetUpDriver(pappl_system_t *system, const char *driverName, const char *deviceUri, const char *deviceId,
                 pappl_pr_driver_data_t *data, ipp_t **attrs, void *cbdata);
const char *MatchDriver(const char *deviceInfo, const char *deviceUri, const char *deviceId, void *cbdata);

// The most lines a page may have: the longest length any model's roll
// takes (its custom maximum), at the printer's resolution.  A receipt is
// cut from a roll, so no page of any job is longer.
std::uint32_t MaxPageLines();
