// Turns an instrument's description into signed 8-bit sample data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Score.h"

namespace songc {

// Fills data with the instrument's length of samples. Inside a loop the envelopes hold
// their value at the loop start and every wave must fit the loop a whole number of times,
// so the jump from the last sample back to the loop start is as small as any other step.
// On failure returns false and sets why.
bool Synthesise(const Instrument& ins, std::vector<int8_t>& data, std::string& why);

}  // namespace songc
