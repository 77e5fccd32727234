// quorvel-bench-tables DIR CONTACTS SCENARIO: writes the benchmark tables into DIR/datos
// (made when missing). SCENARIO is A (every contact right), B (every DXCC changes), C (one
// contact in ten with an unknown entity code) or D (B with tags on 240- and 160-byte keys too).

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "bench/bench_tables.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc != 4) {
    std::fputs("usage: quorvel-bench-tables DIR CONTACTS A|B|C|D\n", stderr);
    return 2;
  }
  const auto scenario = bench::ScenarioNamed(argv[3]);
  char* end = nullptr;
  const unsigned long long contacts = std::strtoull(argv[2], &end, 10);
  if (!scenario || end == argv[2] || *end != '\0' || contacts == 0 || contacts > 100000000ull) {
    std::fputs("usage: quorvel-bench-tables DIR CONTACTS A|B|C|D\n", stderr);
    return 2;
  }
  try {
    const std::filesystem::path datos = std::filesystem::path(argv[1]) / "datos";
    std::filesystem::create_directories(datos);
    bench::WriteBenchTables({static_cast<std::size_t>(contacts), *scenario}, datos);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel-bench-tables: %s\n", e.what());
    return 1;
  }
  return 0;
}
