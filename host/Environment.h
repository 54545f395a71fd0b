#pragma once
// The environment a program sees: the host's, with --card's choice of sound card.
#include <string>
#include <vector>

namespace host {

// Sets the one of BLASTER, ULTRASND and DAC that `card` needs (in place when the host
// has it, else at the end) and drops the other two; speaker and none drop all three. An
// empty card leaves the environment as it is.
std::vector<std::string> ApplyCard(std::vector<std::string> environment, const std::string& card);

// The host process's own environment, "NAME=value" entries in its order.
std::vector<std::string> HostEnvironment();

}  // namespace host
