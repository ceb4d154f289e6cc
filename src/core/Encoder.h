// The encoder core's whole interface, for the front ends.
#pragma once

#include "BandEncoder.h"
#include "CommandSet.h"
#include "EncoderState.h"
#include "JobSequences.h"
#include "PrintGeometry.h"
