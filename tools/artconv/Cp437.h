#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/Cp437.h"

namespace artconv {

using pc::Cp437ToUnicode;
using pc::UnicodeToCp437;

// Decodes one UTF-8 character from text at pos and advances pos; nothing on a malformed
// or overlong sequence (pos is then left unchanged).
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& pos);

}  // namespace artconv
