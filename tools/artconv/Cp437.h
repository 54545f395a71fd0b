#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace artconv {

// The Unicode character that code page 437 shows for a byte (0 has none).
char32_t Cp437ToUnicode(uint8_t code);

// The code page 437 byte that shows a Unicode character, if there is one.
std::optional<uint8_t> UnicodeToCp437(char32_t ch);

// Decodes one UTF-8 character from text at pos and advances pos; nothing on a malformed
// or overlong sequence (pos is then left unchanged).
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& pos);

}  // namespace artconv
