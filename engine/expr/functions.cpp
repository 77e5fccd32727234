/*
 * Implements the callable functions over Values and lists them in a table that the parser searches
 * by upper-case name. Each worker reads arguments already of the kinds in its row, writes the
 * result and returns 0 or a general error code. Every text result passes through TextResult, which
 * refuses any text over kMaxTextLength. Count, position and width arguments pass through WholeArg
 * first, which bounds them so the index arithmetic stays within int64. The CallBound in each row
 * tells the expression analysis which calls may fail.
 */
#include "engine/expr/functions.h"

#include <cmath>
#include <limits>
#include <string>

#include "engine/expr/value_text.h"
#include "errors/error_record.h"
#include "values/date.h"

namespace quorvel::expr {

namespace {

// One-letter aliases for the argument-kind columns of the function table; None fills unused slots.
constexpr ValueKind T = ValueKind::Text;
constexpr ValueKind N = ValueKind::Number;
constexpr ValueKind D = ValueKind::Date;
constexpr ValueKind None = ValueKind::Nil;

constexpr int kOk = 0;

// A count or position argument: the number's whole part, held within +-kMaxTextLength * 2 so
// that no arithmetic on it overflows.
std::int64_t WholeArg(const Value& v) {
  // Example: 3.9 gives 3, -2.7 gives -2, NaN gives 0, and any value beyond the limit gives the
  // limit with its sign.
  constexpr double kLimit = static_cast<double>(kMaxTextLength) * 2;
  if (v.isInteger()) {
    const std::int64_t i = v.integer();
    const auto limit = static_cast<std::int64_t>(kLimit);
    return i > limit ? limit : (i < -limit ? -limit : i);
  }
  const double d = v.number();
  if (std::isnan(d)) return 0;
  if (d > kLimit) return static_cast<std::int64_t>(kLimit);
  if (d < -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(std::trunc(d));
}

int TextResult(std::string text, Value& result) {
  if (text.size() > kMaxTextLength) return gencode::kStringOverflow;
  result = Value::Text(std::move(text));
  return kOk;
}

// Only ASCII a to z change; every other byte, non-ASCII ones included, passes through unchanged.
int Upper(std::span<const Value> a, Value& r) {
  std::string s = a[0].text();
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return TextResult(std::move(s), r);
}

int Lower(std::span<const Value> a, Value& r) {
  std::string s = a[0].text();
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return TextResult(std::move(s), r);
}

// Only spaces are trimmed, not tabs; an all-space text gives the empty text.
std::string RightTrimmed(const std::string& s) {
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string LeftTrimmed(const std::string& s) {
  const std::size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : s.substr(start);
}

int RTrim(std::span<const Value> a, Value& r) { return TextResult(RightTrimmed(a[0].text()), r); }
int LTrim(std::span<const Value> a, Value& r) { return TextResult(LeftTrimmed(a[0].text()), r); }
int AllTrim(std::span<const Value> a, Value& r) { return TextResult(LeftTrimmed(RightTrimmed(a[0].text())), r); }

int Left(std::span<const Value> a, Value& r) {
  const std::string& s = a[0].text();
  const std::int64_t n = WholeArg(a[1]);
  if (n <= 0) return TextResult({}, r);
  return TextResult(s.substr(0, static_cast<std::size_t>(n)), r);
}

int Right(std::span<const Value> a, Value& r) {
  const std::string& s = a[0].text();
  const std::int64_t n = WholeArg(a[1]);
  if (n <= 0) return TextResult({}, r);
  const auto count = static_cast<std::size_t>(n);
  // Example: RIGHT("ABCDE", 2) starts at 5 - 2 = 3 and gives "DE"; a count of 9 gives the whole
  // text.
  return TextResult(count >= s.size() ? s : s.substr(s.size() - count), r);
}

// The start is 1-based and a negative start counts from the end. With "ABCDE": start 2 gives from
// 1 and "BCDE", and a third argument of 2 cuts that to "BC"; start -2 gives from 3 and "DE"; start
// 0 acts as 1; start -9 clamps to 0; start 9 gives the empty text.
int Substr(std::span<const Value> a, Value& r) {
  const std::string& s = a[0].text();
  const auto size = static_cast<std::int64_t>(s.size());
  const std::int64_t start = WholeArg(a[1]);
  std::int64_t from = 0;
  if (start > 0) from = start - 1;
  if (start < 0) from = size + start < 0 ? 0 : size + start;
  if (from >= size) return TextResult({}, r);
  std::int64_t count = size - from;
  if (a.size() > 2) {
    const std::int64_t asked = WholeArg(a[2]);
    if (asked < count) count = asked;
  }
  if (count <= 0) return TextResult({}, r);
  return TextResult(s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(count)), r);
}

int Pad(std::span<const Value> a, Value& r, bool onTheRight) {
  const std::string& s = a[0].text();
  const std::int64_t n = WholeArg(a[1]);
  if (n <= 0) return TextResult({}, r);
  // A width over the limit fails before a padding string of that size is built.
  if (static_cast<std::uint64_t>(n) > kMaxTextLength) return gencode::kStringOverflow;
  const auto width = static_cast<std::size_t>(n);
  // A text at least as wide is cut from the left for both PADR and PADL: PADL("ABCDEF", 3) gives
  // "ABC".
  if (s.size() >= width) return TextResult(s.substr(0, width), r);
  // Only the first character of the fill text is used; a missing or empty fill gives a space.
  // Example: PADL("AB", 5, "*") gives "***AB".
  const char fill = a.size() > 2 && !a[2].text().empty() ? a[2].text()[0] : ' ';
  const std::string padding(width - s.size(), fill);
  return TextResult(onTheRight ? s + padding : padding + s, r);
}

int PadR(std::span<const Value> a, Value& r) { return Pad(a, r, true); }
int PadL(std::span<const Value> a, Value& r) { return Pad(a, r, false); }

// STR and STRZERO: width 10 (or the number's own width), the number's decimals; with a
// width given and no decimals, none.
int NumberText(std::span<const Value> a, Value& r, bool zeros) {
  const Value& number = a[0];
  // Example: STR(x) uses x's own width if it has one, else 10, and x's decimals; STR(x, 8) uses
  // width 8 and 0 decimals; STR(x, 8, 2) uses 8 and 2.
  std::int64_t width = number.width() > 0 ? number.width() : 10;
  std::int64_t decimals = number.decimals();
  if (a.size() > 1) {
    width = WholeArg(a[1]);
    decimals = a.size() > 2 ? WholeArg(a[2]) : 0;
  }
  // A width below 1 is an argument error; decimals are then held to 0..width, so the int casts
  // below stay small.
  if (width < 1) return gencode::kArgument;
  if (static_cast<std::uint64_t>(width) > kMaxTextLength) return gencode::kStringOverflow;
  if (decimals < 0) decimals = 0;
  if (decimals > width) decimals = width;
  const int w = static_cast<int>(width);
  const int d = static_cast<int>(decimals);
  return TextResult(zeros ? FormatNumberZeros(number, w, d) : FormatNumber(number, w, d), r);
}

int Str(std::span<const Value> a, Value& r) { return NumberText(a, r, false); }
int StrZero(std::span<const Value> a, Value& r) { return NumberText(a, r, true); }

int Val(std::span<const Value> a, Value& r) {
  r = NumberFromText(a[0].text());
  return kOk;
}

int Dtos(std::span<const Value> a, Value& r) { return TextResult(DateToSortable(a[0]), r); }
int Dtoc(std::span<const Value> a, Value& r) { return TextResult(DateToText(a[0]), r); }

int Ctod(std::span<const Value> a, Value& r) {
  r = DateFromText(a[0].text());
  return kOk;
}

// part points at one member of CalendarDate, so YEAR, MONTH and DAY share this; a day number of 0
// or less gives 0 without any calendar conversion.
int DatePart(const Value& date, int CalendarDate::*part, Value& r) {
  r = Value::Integer(date.julianDay() <= 0 ? 0 : DateFromJulianDay(date.julianDay()).*part);
  return kOk;
}

int Year(std::span<const Value> a, Value& r) { return DatePart(a[0], &CalendarDate::year, r); }
int Month(std::span<const Value> a, Value& r) { return DatePart(a[0], &CalendarDate::month, r); }
int Day(std::span<const Value> a, Value& r) { return DatePart(a[0], &CalendarDate::day, r); }

// Short aliases for the table below, whose rows are matched by exact name in order. TRIM and RTRIM
// share a worker and a SUBCODE. No row's maxArgs exceeds the three argKinds entries.
constexpr CallBound kMayFail = CallBound::MayFail;
constexpr CallBound kNoLonger = CallBound::NoLongerThanFirstArg;
constexpr CallBound kShort = CallBound::ShortText;
constexpr CallBound kNoText = CallBound::NotText;

// SUBCODEs of the argument errors are this engine's own numbering. The bounds follow the code
// above: the case changes, trims and cuts give at most their first argument's text; PADR, PADL,
// STR and STRZERO fail on a width out of range; DTOS and DTOC write into a 32-byte buffer.
const FunctionSpec kFunctions[] = {
    {"UPPER", 1, 1, {T, None, None}, T, 1102, Upper, kNoLonger},
    {"LOWER", 1, 1, {T, None, None}, T, 1103, Lower, kNoLonger},
    {"TRIM", 1, 1, {T, None, None}, T, 1100, RTrim, kNoLonger},
    {"RTRIM", 1, 1, {T, None, None}, T, 1100, RTrim, kNoLonger},
    {"LTRIM", 1, 1, {T, None, None}, T, 1101, LTrim, kNoLonger},
    {"ALLTRIM", 1, 1, {T, None, None}, T, 2022, AllTrim, kNoLonger},
    {"LEFT", 2, 2, {T, N, None}, T, 1124, Left, kNoLonger},
    {"RIGHT", 2, 2, {T, N, None}, T, 1125, Right, kNoLonger},
    {"SUBSTR", 2, 3, {T, N, N}, T, 1110, Substr, kNoLonger},
    {"PADR", 2, 3, {T, N, T}, T, 1106, PadR, kMayFail},
    {"PADL", 2, 3, {T, N, T}, T, 1107, PadL, kMayFail},
    {"STR", 1, 3, {N, N, N}, T, 1099, Str, kMayFail},
    {"STRZERO", 1, 3, {N, N, N}, T, 1099, StrZero, kMayFail},
    {"VAL", 1, 1, {T, None, None}, N, 1098, Val, kNoText},
    {"DTOS", 1, 1, {D, None, None}, T, 1120, Dtos, kShort},
    {"DTOC", 1, 1, {D, None, None}, T, 1118, Dtoc, kShort},
    {"CTOD", 1, 1, {T, None, None}, D, 1119, Ctod, kNoText},
    {"YEAR", 1, 1, {D, None, None}, N, 1112, Year, kNoText},
    {"MONTH", 1, 1, {D, None, None}, N, 1113, Month, kNoText},
    {"DAY", 1, 1, {D, None, None}, N, 1114, Day, kNoText},
};

}  // namespace

// Linear, case-sensitive search, so the name must already be upper case, as the lexer makes
// identifiers.
const FunctionSpec* FindFunction(std::string_view upperName) {
  for (const FunctionSpec& f : kFunctions) {
    if (upperName == f.name) return &f;
  }
  return nullptr;
}

}  // namespace quorvel::expr
