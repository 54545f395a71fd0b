#pragma once
// The text screen's characters on the way to the terminal: code page 437 as UTF-8.
#include <cstdint>
#include <string>

#include "pc/Cp437.h"

namespace host {

using pc::Cp437ToUnicode;

void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace host
