// embed INPUT OUTPUT.cpp NAMESPACE::SYMBOL: writes a C++ source that holds the bytes of
// INPUT as `extern const std::array<uint8_t, N> SYMBOL` and a header beside it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed INPUT OUTPUT.cpp NAMESPACE::SYMBOL\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "embed: cannot open %s\n", argv[1]);
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string qualified = argv[3];
  // Splitting at the last "::" allows nested namespaces: a::b::c gives namespace a::b and symbol
  // c. Without "::" the symbol is global.
  const auto split = qualified.rfind("::");
  const std::string ns = split == std::string::npos ? "" : qualified.substr(0, split);
  const std::string symbol = split == std::string::npos ? qualified : qualified.substr(split + 2);

  const std::string cppPath = argv[2];
  // out/logo.cpp gives out/logo.h.
  const std::string headerPath = cppPath.substr(0, cppPath.rfind('.')) + ".h";
  const std::string declaration =
      "extern const std::array<uint8_t, " + std::to_string(bytes.size()) + "> " + symbol + ";";
  {
    std::ofstream h(headerPath);
    h << "#pragma once\n#include <array>\n#include <cstdint>\n";
    if (!ns.empty()) h << "namespace " << ns << " {\n";
    h << declaration << "\n";
    if (!ns.empty()) h << "}\n";
  }
  std::ofstream out(cppPath);
  // With no slash, rfind gives npos and adding 1 wraps to 0, so the whole name is kept.
  const std::string header = headerPath.substr(headerPath.rfind('/') + 1);
  // The include is needed for linking: a const at namespace scope is internal to its file unless
  // an extern declaration comes first.
  out << "#include \"" << header << "\"\n";
  if (!ns.empty()) out << "namespace " << ns << " {\n";
  out << "const std::array<uint8_t, " << bytes.size() << "> " << symbol << " = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n";
    // Without the cast the stream would write a raw character instead of a number.
    out << static_cast<unsigned>(bytes[i]) << ",";
  }
  out << "\n};\n";
  if (!ns.empty()) out << "}\n";
  return out ? 0 : 1;
}
