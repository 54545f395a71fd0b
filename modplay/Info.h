#pragma once
// --info and --json: what a module holds, as text or as one JSON object on one line.
#include <string>

#include "Render.h"

namespace modplay {

std::string InfoText(const std::string& file, const ModuleInfo& info);
std::string InfoJson(const std::string& file, const ModuleInfo& info);

}  // namespace modplay
