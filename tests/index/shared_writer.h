#pragma once
// Random changes of CALL and DXCC through a table engine, as the index tests' two programs
// make them on one shared table: each record locked (a record the other program holds is left
// alone), changed and written back with its keys, and the index's change counter watched.

#include <cstdint>
#include <random>

#include "engine/table_engine.h"

namespace quorvel::testing {

struct WriterTally {
  int writes = 0;  // write-backs that wrote the index (each raised its change counter by one)
  int seen = 0;    // counter steps found at those writes that another program had made
  int refused = 0;  // record locks the other program held
};

class SharedWriter {
 public:
  SharedWriter(engine::TableEngine& engine, unsigned seed) : engine_(engine), random_(seed) {}
  // Changes the current record (locked first); the work area must stand on a record.
  void ChangeCurrent(WriterTally& tally);
  // Goes to a random record of the first `records` and changes it.
  void ChangeRandom(WriterTally& tally, std::uint32_t records);

 private:
  std::uint32_t Counter();
  engine::TableEngine& engine_;
  std::mt19937 random_;
};

}  // namespace quorvel::testing
