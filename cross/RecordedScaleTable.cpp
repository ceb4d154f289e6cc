// ScaleEdgeToBytes results recorded on x86-64, where long double is the x87
// format; ExpectedScale.inc is written by GenerateExpected.cpp.
#include "GeometryCases.h"

const ScaleExpectation RecordedScaleTable[] = {
#include "ExpectedScale.inc"
};
const std::size_t RecordedScaleTableSize = sizeof RecordedScaleTable / sizeof RecordedScaleTable[0];
