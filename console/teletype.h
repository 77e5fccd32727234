#pragma once
// Writing at the cursor like a teletype: CR, CR LF, LF, BS and BEL act; every other byte
// (TAB and the other control codes included) is put in the cell under the cursor, which then
// moves right and wraps at the last column. Going below the last row scrolls the screen up.

#include <cstdint>
#include <functional>
#include <string_view>

#include "console/screen.h"

namespace quorvel::console {

struct TeletypeOutput {
  std::function<void()> show;  // update the console so that what is written shows
  std::function<void()> bell;  // sound the speaker
};

void WriteTeletype(Screen& screen, std::string_view bytes, std::uint8_t colour,
                   const TeletypeOutput& output);

}  // namespace quorvel::console
