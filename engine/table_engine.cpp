// The table engine's registry level: drivers, settings, work-area numbers and aliases.

#include "engine/table_engine.h"

#include "engine/alias_rules.h"
#include "engine/driver_errors.h"
#include "engine/index_hooks.h"
#include "engine/setting_values.h"

namespace quorvel::engine {

TableEngine::TableEngine(Settings& settings, ProcessState& process, CallStack& calls, ErrorRaiser& raiser,
                         platform::FileSystem& files, platform::System& system)
    : settings_(settings), process_(process), calls_(calls), raiser_(raiser), files_(files), system_(system) {}

TableEngine::~TableEngine() = default;

// The innermost call's name goes into error records; with no call on the stack it is empty.
std::string TableEngine::TraceName() const { return calls_.empty() ? std::string() : calls_.innermost().name; }

// The raiser's answer goes through ThrowIfStop, so a stop leaves by exception and any other answer
// returns to the caller.
ErrorAnswer TableEngine::RaiseDriverError(const WorkArea& area, ErrorRecord& error) {
  const ErrorAnswer answer = raiser_.RaiseDriver(error, area.driver);
  ErrorRaiser::ThrowIfStop(answer);
  return answer;
}

// Returns the default before the call; an empty name only queries it. A name not registered after
// normalising raises error 1015 and the default stays as it was.
std::string TableEngine::SetDefaultDriver(std::string_view name) {
  const std::string before = drivers_.QueryDefault();
  if (!name.empty()) {
    std::string normalised = DriverRegistry::NormaliseName(name);
    if (drivers_.IsRegistered(normalised)) {
      drivers_.SetDefault(std::move(normalised));
    } else {
      ErrorRecord error;
      FillError(error, gencode::kArgument, 1015, kQuitOnly, {}, 0, TraceName());
      ErrorRaiser::ThrowIfStop(raiser_.RaiseCommand(error));
    }
  }
  return before;
}

// Each case returns the setting's value before the change; a value that cannot be read leaves the
// setting. For AutoOrder, 2.7 sets 2, and a negative number raises error 2020 and keeps the old
// order.
Value TableEngine::ChangeSetting(SettingId setting, const Value& value) {
  auto onOff = [&value](bool& target) {
    const Value before = Value::Logical(target);
    if (const std::optional<bool> v = ReadOnOff(value)) target = *v;
    return before;
  };
  switch (setting) {
    case SettingId::AutoOpenIndex:
      return onOff(settings_.autoOpenIndex);
    case SettingId::DeletedHidden:
      return onOff(settings_.deletedHidden);
    case SettingId::Exclusive:
      return onOff(settings_.exclusiveOpen);
    case SettingId::SoftSeek:
      return onOff(settings_.softSeek);
    case SettingId::AutoSharing: {
      const Value before = Value::Integer(settings_.autoSharing);
      if (const std::optional<long> v = ReadWholeNumber(value)) settings_.autoSharing = *v;
      return before;
    }
    case SettingId::AutoOrder: {
      const Value before = Value::Integer(settings_.autoOrder);
      if (const std::optional<long> v = ReadWholeNumber(value)) {
        if (*v < 0) {
          ErrorRecord error;
          FillError(error, gencode::kArgument, 2020, kQuitOnly, {}, 0, TraceName());
          ErrorRaiser::ThrowIfStop(raiser_.RaiseValue(error));
        } else {
          settings_.autoOrder = *v;
        }
      }
      return before;
    }
  }
  return Value();
}

bool TableEngine::SelectFirstFreeArea() {
  const std::optional<int> n = areas_.LowestFree();
  // With no free area the current selection stays.
  if (!n) return false;
  current_ = *n;
  return true;
}

// Any number outside 1 to kReservedArea selects 0.
void TableEngine::SelectArea(int number) { current_ = (number >= 1 && number <= kReservedArea) ? number : 0; }

// A small ring of earlier lookups is checked first, keyed by the text and the alias generation, so
// an entry made before any alias change is never used. Lookups that found nothing are remembered
// too, and each new lookup replaces the oldest slot in turn.
std::optional<int> TableEngine::FindAliasArea(std::string_view text) {
  const std::uint64_t generation = areas_.aliasGeneration();
  for (const RememberedLookup& remembered : lookups_) {
    if (remembered.aliasGeneration == generation && remembered.text == text) return remembered.area;
  }
  const AliasLookup lookup = ParseAliasLookup(text);
  // An area number or letter given in the text is taken as it is; otherwise the alias table is
  // asked.
  const std::optional<int> area = lookup.area ? lookup.area : areas_.AreaOfAlias(lookup.key());
  RememberedLookup& slot = lookups_[nextLookup_];
  nextLookup_ = (nextLookup_ + 1) % lookups_.size();
  slot.text.assign(text);
  slot.area = area;
  slot.aliasGeneration = generation;
  return area;
}

void TableEngine::SelectAreaByAliasText(std::string_view text) {
  ErrorRecord error;
  std::optional<int> n = FindAliasArea(text);
  // One error record serves every retry, so the raiser sees the same error each time until the
  // user stops retrying.
  while (!n) {
    FillError(error, gencode::kNoAlias, 1002, kQuitRetry, {}, 0, std::string(text));
    const ErrorAnswer answer = raiser_.RaiseValue(error);
    ErrorRaiser::ThrowIfStop(answer);
    if (answer != ErrorAnswer::Retry) return;
    n = FindAliasArea(text);
  }
  // A found number outside 1 to kReservedArea selects the lowest free area instead.
  if (*n >= 1 && *n <= kReservedArea) {
    SelectArea(*n);
  } else {
    SelectFirstFreeArea();
  }
}

void TableEngine::SelectAreaByAliasName(std::string_view upperCaseName) {
  const std::string key = RegisteredAlias(upperCaseName);
  auto lookUp = [&]() -> std::optional<int> {
    // A registered alias comes before a single area letter of the same name.
    if (std::optional<int> n = areas_.AreaOfAlias(key)) return n;
    return AreaOfLetter(upperCaseName);
  };
  ErrorRecord error;
  std::optional<int> n = lookUp();
  while (!n) {
    FillError(error, gencode::kNoAlias, 1002, kQuitRetry, {}, 0, std::string(upperCaseName));
    const ErrorAnswer answer = raiser_.RaiseValue(error);
    ErrorRaiser::ThrowIfStop(answer);
    if (answer != ErrorAnswer::Retry) return;
    n = lookUp();
  }
  SelectArea(*n);
}

void TableEngine::ReleaseCurrentArea() {
  WorkArea* area = areas_.Find(current_);
  if (area == nullptr) return;
  // The table file, then the memo file, then the index files in the order they were opened.
  area->table.reset();
  area->memo.reset();
  CloseIndexes(*area);
  // The area number is free only after its files are let go.
  areas_.Remove(current_);
}

void TableEngine::RaiseNotInUse() {
  ErrorRecord error;
  // Raised when a command needs a table but the current area holds none; only "Quit" is offered.
  FillError(error, gencode::kNotInUse, 2001, kQuitOnly, {}, 0, TraceName());
  ErrorRaiser::ThrowIfStop(raiser_.RaiseCommand(error));
}

}  // namespace quorvel::engine
