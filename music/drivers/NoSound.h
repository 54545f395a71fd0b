#pragma once
// Device 7: binds like a driver but keeps the producer off, so nothing is ever sequenced.
#include "../DriverTable.h"

namespace music {

extern DriverTable noSoundDriver;

}  // namespace music
