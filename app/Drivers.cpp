// The two drivers: driver data, media and the vendor attributes.
#include "Drivers.h"

#include <cstdio>
#include <cstring>

#include "PrinterApp.h"
#include "VendorOptions.h"

namespace
{

// The fixed lengths the printer descriptions offer, and the custom range
// from 1 inch to 5 m.  The default is a metre: long receipts from PDF or
// images are not shrunk to fit, and the blank paper below a short one is
// dropped by the default blank-line policy.
constexpr std::array<const char *, 7> Media80{{
    "om_80x100mm_80x100mm",
    "om_80x150mm_80x150mm",
    "om_80x200mm_80x200mm",
    "om_80x297mm_80x297mm",
    "om_80x500mm_80x500mm",
    "om_80x1000mm_80x1000mm",
    "om_80x2000mm_80x2000mm",
}};
constexpr std::array<const char *, 7> Media58{{
    "om_58x100mm_58x100mm",
    "om_58x150mm_58x150mm",
    "om_58x210mm_58x210mm",
    "om_58x297mm_58x297mm",
    "om_58x500mm_58x500mm",
    "om_58x1000mm_58x1000mm",
    "om_58x2000mm_58x2000mm",
}};

// The head's 576 (80 mm) and 384 (58 mm) dots sit where the printer
// descriptions put the imageable area: 11.24 pt and 14.11 pt from the
// roll's left edge, the same on the right.
const std::array<PrinterModel, NumPrinterModels> Models{{
    {"wj5300pos_80mm", "WJ-5300 POS 80 mm", 8000, 397, 576, "roll_min_80x25.4mm", "roll_max_80x5000mm",
     Media80.data(), static_cast<int>(Media80.size()), "om_80x1000mm_80x1000mm"},
    {"wj5300pos_58mm", "WJ-5300 POS 58 mm", 5800, 498, 384, "roll_min_58x25.4mm", "roll_max_58x5000mm",
     Media58.data(), static_cast<int>(Media58.size()), "om_58x1000mm_58x1000mm"},
}};

constexpr const char *DeviceId = "MFG:WJ;MDL:WJ-5300 POS;CLS:PRINTER;";

std::array<pappl_pr_driver_t, NumPrinterModels> DriverList{{
    {"wj5300pos_80mm", "WJ-5300 POS 80 mm roll", DeviceId, nullptr},
    {"wj5300pos_58mm", "WJ-5300 POS 58 mm roll", DeviceId, nullptr},
}};

void SetMediaCol(pappl_media_col_t &col, const PrinterModel &model, const char *sizeName)
{
  std::memset(&col, 0, sizeof(col));
  std::snprintf(col.size_name, sizeof(col.size_name), "%s", sizeName);
  if (pwg_media_t *pwg = pwgMediaForPWG(sizeName))
  {
    col.size_width = pwg->width;
    col.size_length = pwg->length;
  }
  col.left_margin = model.MarginHundredthsMm;
  col.right_margin = model.MarginHundredthsMm;
  col.top_margin = 0;
  col.bottom_margin = 0;
  std::snprintf(col.source, sizeof(col.source), "main-roll");
  std::snprintf(col.type, sizeof(col.type), "continuous");
  col.tracking = PAPPL_MEDIA_TRACKING_CONTINUOUS;
}

void AddVendorAttribute(pappl_pr_driver_data_t &data, ipp_t *attrs, const VendorAttribute &attribute)
{
  data.vendor[data.num_vendor++] = attribute.Name;
  char defaultName[128], supportedName[128];
  std::snprintf(defaultName, sizeof(defaultName), "%s-default", attribute.Name);
  std::snprintf(supportedName, sizeof(supportedName), "%s-supported", attribute.Name);
  int value = 0;
  ParseVendorValue(attribute, attribute.DefaultText, &value);
  switch (attribute.Syntax)
  {
  case VendorSyntax::Keyword: {
    const char *keywords[8];
    for (std::size_t i = 0; i < attribute.NumKeywords; ++i)
      keywords[i] = attribute.Keywords[i].Keyword;
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supportedName, static_cast<int>(attribute.NumKeywords),
                  nullptr, keywords);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, defaultName, nullptr, attribute.DefaultText);
    break;
  }
  case VendorSyntax::Boolean:
    ippAddBoolean(attrs, IPP_TAG_PRINTER, supportedName, 1);
    ippAddBoolean(attrs, IPP_TAG_PRINTER, defaultName, value == attribute.TrueValue);
    break;
  case VendorSyntax::IntegerList:
    ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, supportedName, static_cast<int>(attribute.NumIntegers),
                   attribute.Integers);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, defaultName, value);
    break;
  case VendorSyntax::Range:
    ippAddRange(attrs, IPP_TAG_PRINTER, supportedName, attribute.Low, attribute.High);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, defaultName, value);
    break;
  }
}

// PAPPL keeps, shows and sets the printer settings the same way as the
// vendor attributes' defaults.
void AddVendorAttributes(pappl_pr_driver_data_t &data, ipp_t *attrs)
{
  data.num_vendor = 0;
  for (const VendorAttribute &attribute : GetVendorAttributes())
    AddVendorAttribute(data, attrs, attribute);
  for (const VendorAttribute &attribute : GetPrinterSettings())
    AddVendorAttribute(data, attrs, attribute);
}

// IPP Everywhere attributes that PAPPL 1.3.1 leaves out for this printer.
void AddEverywhereAttributes(ipp_t *attrs)
{
  static const char *const Overrides[] = {"document-number", "document-numbers", "pages"};
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", 3, nullptr, Overrides);
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
  // PAPPL names the back side only for duplex printers.
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
}

} // namespace

// A 16 x 16 ordered (Bayer) matrix: photos keep their tones.  Text, lines
// and bar codes take the flat threshold (gdither), which keeps edges where
// the coverage is half and prints no stray dots.
void FillDitherArrays(pappl_pr_driver_data_t &data)
{
  std::memset(data.gdither, 127, sizeof(data.gdither));
  for (unsigned y = 0; y < 16; ++y)
    for (unsigned x = 0; x < 16; ++x)
    {
      // Bayer order: the coordinates' bits interleaved, lowest first.
      unsigned v = 0;
      for (unsigned bit = 0; bit < 4; ++bit)
        v = (v << 2) | ((((x ^ y) >> bit) & 1u) << 1) | ((y >> bit) & 1u);
      // 0 to 254: white never gets a dot, black always does.
      data.pdither[y][x] = static_cast<unsigned char>(v * 255u / 256u);
    }
}

void SetPaperSupply(pappl_printer_t *printer)
{
  pappl_supply_t supply;
  std::memset(&supply, 0, sizeof(supply));
  supply.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
  std::snprintf(supply.description, sizeof(supply.description), "Thermal paper roll");
  supply.is_consumed = true;
  supply.level = -1;
  supply.type = PAPPL_SUPPLY_TYPE_OTHER;
  papplPrinterSetSupplies(printer, 1, &supply);
}

const std::array<PrinterModel, NumPrinterModels> &GetPrinterModels()
{
  return Models;
}

const PrinterModel *FindPrinterModel(const char *driverName)
{
  if (!driverName)
    return nullptr;
  for (const PrinterModel &model : Models)
    if (!std::strcmp(model.DriverName, driverName))
      return &model;
  return nullptr;
}

const PrinterModel &GetPrinterModel(pappl_printer_t *printer)
{
  const PrinterModel *model = FindPrinterModel(papplPrinterGetDriverName(printer));
  return model ? *model : Models[0];
}

std::uint32_t ModelMarginDots(const PrinterModel &model)
{
  return static_cast<std::uint32_t>(model.MarginHundredthsMm) * PrinterResolution / 2540u;
}

std::uint32_t MaxPageLines()
{
  std::uint32_t most = 0;
  for (const PrinterModel &model : Models)
    if (pwg_media_t *pwg = pwgMediaForPWG(model.RollMax))
    {
      std::uint32_t lines = static_cast<std::uint32_t>(pwg->length) * PrinterResolution / 2540u;
      most = lines > most ? lines : most;
    }
  return most;
}

pappl_pr_driver_t *GetDriverList()
{
  return DriverList.data();
}

bool SetUpDriver(pappl_system_t *system, const char *driverName, const char *deviceUri, const char *deviceId,
                 pappl_pr_driver_data_t *data, ipp_t **attrs, void *cbdata)
{
  (void)deviceUri;
  (void)deviceId;
  (void)cbdata;
  const PrinterModel *found = FindPrinterModel(driverName);
  if (!found || !data || !attrs)
  {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "No driver named '%s'.", driverName ? driverName : "");
    return false;
  }
  const PrinterModel &model = *found;

  data->printfile_cb = PrintCommandFile;
  data->rstartjob_cb = StartRasterJob;
  data->rstartpage_cb = StartRasterPage;
  data->rwriteline_cb = WriteRasterLine;
  data->rendpage_cb = EndRasterPage;
  data->rendjob_cb = EndRasterJob;
  data->identify_cb = IdentifyPrinter;
  data->testpage_cb = MakeTestPage;

  data->format = CommandFormat;
  std::snprintf(data->make_and_model, sizeof(data->make_and_model), "%s", model.Description);
  data->ppm = 10;
  data->kind = PAPPL_KIND_RECEIPT | PAPPL_KIND_ROLL;
  // The paper roll, level unknown: the printer reports nothing back.
  data->has_supplies = true;
  data->orient_default = IPP_ORIENT_PORTRAIT;

  // A 1-bit head: every raster PAPPL hands the driver is black_1, grey
  // input thresholded or dithered on the way (FillDitherArrays).
  data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_BI_LEVEL;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_BLACK_1;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  FillDitherArrays(*data);

  data->duplex = PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->finishings = PAPPL_FINISHINGS_TRIM;

  data->num_resolution = 1;
  data->x_resolution[0] = PrinterResolution;
  data->y_resolution[0] = PrinterResolution;
  data->x_default = PrinterResolution;
  data->y_default = PrinterResolution;

  data->borderless = false;
  data->left_right = model.MarginHundredthsMm;
  data->bottom_top = 0;

  data->num_media = 0;
  data->media[data->num_media++] = model.RollMax;
  data->media[data->num_media++] = model.RollMin;
  for (int i = 0; i < model.NumMedia; ++i)
    data->media[data->num_media++] = model.Media[i];

  data->num_source = 1;
  data->source[0] = "main-roll";
  data->num_type = 1;
  data->type[0] = "continuous";
  data->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS;
  SetMediaCol(data->media_default, model, model.DefaultMedia);
  data->media_ready[0] = data->media_default;

  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;

  *attrs = ippNew();
  AddVendorAttributes(*data, *attrs);
  AddEverywhereAttributes(*attrs);
  return true;
}

const char *MatchDriver(const char *deviceInfo, const char *deviceUri, const char *deviceId, void *cbdata)
{
  (void)deviceInfo;
  (void)deviceUri;
  (void)cbdata;
  // The printer does not tell which roll it holds; 80 mm is the usual one.
  if (deviceId && std::strstr(deviceId, "MDL:WJ-5300 POS;"))
    return Models[0].DriverName;
  return nullptr;
}
