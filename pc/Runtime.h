#pragma once
// The services of the programs' language run time: text output, heap, command line, own
// file, random numbers, keys and fatal errors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// Run-time error numbers, as the program's exit code.
inline constexpr int kRunErrorFileNotFound = 2;
inline constexpr int kRunErrorDiskRead = 100;
inline constexpr int kRunErrorHeapOverflow = 203;

// Standard output: goes to the text screen at the cursor when it is shown, and to the
// host's standard output.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});

// Heap memory from conventional memory; nullptr when it has no block that large.
void* GetMem(size_t bytes);
size_t MaxAvail();

int ParamCount();
std::string ParamStr(int index);  // 0 is the program's own file

// The path to open to read the running program's own file.
std::string OwnFile();

// Pseudo-random numbers from the configured seed: 0 <= Random(n) < n.
void Randomize();
uint32_t Random(uint32_t n);

// The key test and blocking key read of the run time (the BIOS key buffer). The read
// gives (scan << 8 | character), or 0 at once when the host says no key will come.
bool KeyPressed();
uint16_t ReadKey();

// Ends the program at once with the run time's error report: one line on standard error.
[[noreturn]] void RunError(int code, const std::string& message);

}  // namespace pc
