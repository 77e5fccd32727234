/*
 * Turns expression text into tokens ending with End, stopping at the first character that begins
 * no token and giving a short reason. Identifiers are upper-cased here, which the case-sensitive
 * function lookup and the parser's name checks depend on. Literal tokens carry their source text,
 * delimiters included, together with a parsed Value: numbers through NumberLiteral, dates through
 * DateLiteral, dotted logicals through kDottedWords, and texts as the bytes between delimiters.
 * Two-character operators are tried before the one-character switch, so ->, ==, !=, <>, <= and >=
 * are not split.
 */
#include "engine/expr/lexer.h"

#include <charconv>

#include "values/date.h"

namespace quorvel::expr {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpper(c);
  return out;
}

// A number literal: digits with an optional point and decimals, or a point and decimals.
std::optional<Value> NumberLiteral(std::string_view digits) {
  // Digits with no point, or ending in a point, are tried first as an int64; a whole number too
  // big for int64 falls through to the double parse. Example: "12" gives integer 12, "1.50" a
  // double 1.5 with 2 decimals, ".5" a double with 1 decimal.
  const std::size_t point = digits.find('.');
  if (point == std::string_view::npos || point + 1 == digits.size()) {
    std::string_view whole = digits.substr(0, point);
    std::int64_t value = 0;
    const auto parsed = std::from_chars(whole.data(), whole.data() + whole.size(), value);
    if (parsed.ec == std::errc() && parsed.ptr == whole.data() + whole.size()) return Value::Integer(value);
  }
  double value = 0;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) return std::nullopt;
  const int decimals = point == std::string_view::npos ? 0 : static_cast<int>(digits.size() - point - 1);
  return Value::Double(value, 0, decimals);
}

// {^YYYY-MM-DD}: the text between the braces.
std::optional<Value> DateLiteral(std::string_view inside) {
  // Needs exactly a caret, four digits, a dash, two digits, a dash and two digits; any non-digit
  // in a field rejects the literal.
  if (inside.size() != 11 || inside[0] != '^' || inside[5] != '-' || inside[8] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::string_view fields[3] = {inside.substr(1, 4), inside.substr(6, 2), inside.substr(9, 2)};
  for (int i = 0; i < 3; ++i) {
    for (const char c : fields[i]) {
      if (!IsDigit(c)) return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  const std::int32_t julian = JulianDayFromDate(parts[0], parts[1], parts[2]);
  // A result of 0 from JulianDayFromDate is taken as an impossible date and rejected.
  if (julian == 0) return std::nullopt;
  return Value::Date(julian);
}

struct DottedWord {
  const char* word;
  TokenKind kind;
  int logical;  // -1: an operator; 0 or 1: a logical literal
};

// Words between two points, matched after upper-casing: .AND., .OR. and .NOT. become operators,
// .T. and .Y. true, .F. and .N. false.
constexpr DottedWord kDottedWords[] = {
    {"AND", TokenKind::And, -1}, {"OR", TokenKind::Or, -1}, {"NOT", TokenKind::Not, -1},
    {"T", TokenKind::Literal, 1}, {"Y", TokenKind::Literal, 1}, {"F", TokenKind::Literal, 0},
    {"N", TokenKind::Literal, 0},
};

}  // namespace

std::optional<std::vector<Token>> Tokenize(std::string_view text, std::string& error) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  // Pushes a fixed-length operator token cut from the text at i and moves past it.
  auto simple = [&](TokenKind kind, std::size_t length) {
    tokens.push_back({kind, std::string(text.substr(i, length)), Value()});
    i += length;
  };
  while (i < text.size()) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (IsLetter(c)) {
      std::size_t end = i;
      while (end < text.size() && (IsLetter(text[end]) || IsDigit(text[end]))) ++end;
      tokens.push_back({TokenKind::Identifier, Upper(text.substr(i, end - i)), Value()});
      i = end;
    } else if (IsDigit(c) || (c == '.' && IsDigit(next))) {
      std::size_t end = i;
      while (end < text.size() && IsDigit(text[end])) ++end;
      // The point is taken only when a digit follows, so "1." stops before the point, which then
      // has to open a dotted word.
      if (end < text.size() && text[end] == '.' && end + 1 < text.size() && IsDigit(text[end + 1])) {
        ++end;
        while (end < text.size() && IsDigit(text[end])) ++end;
      }
      const std::optional<Value> number = NumberLiteral(text.substr(i, end - i));
      if (!number) {
        error = "bad number";
        return std::nullopt;
      }
      tokens.push_back({TokenKind::Literal, std::string(text.substr(i, end - i)), *number});
      i = end;
    } else if (c == '.') {
      // A dotted word runs to the next point; an unknown word, or no second point, fails the whole
      // text.
      const std::size_t close = text.find('.', i + 1);
      bool matched = false;
      if (close != std::string_view::npos) {
        const std::string word = Upper(text.substr(i + 1, close - i - 1));
        for (const DottedWord& w : kDottedWords) {
          if (word != w.word) continue;
          tokens.push_back({w.kind, std::string(text.substr(i, close - i + 1)),
                            w.logical < 0 ? Value() : Value::Logical(w.logical == 1)});
          i = close + 1;
          matched = true;
          break;
        }
      }
      if (!matched) {
        error = "stray '.'";
        return std::nullopt;
      }
    } else if (c == '"' || c == '\'' || c == '[') {
      // There are no escapes: a text runs to the first matching closer, so it cannot hold its own
      // delimiter, and one opened by [ closes only at ].
      const char closing = c == '[' ? ']' : c;
      const std::size_t close = text.find(closing, i + 1);
      if (close == std::string_view::npos) {
        error = "unterminated text";
        return std::nullopt;
      }
      tokens.push_back({TokenKind::Literal, std::string(text.substr(i, close - i + 1)),
                        Value::Text(text.substr(i + 1, close - i - 1))});
      i = close + 1;
    } else if (c == '{') {
      const std::size_t close = text.find('}', i + 1);
      const std::optional<Value> date =
          close == std::string_view::npos ? std::nullopt : DateLiteral(text.substr(i + 1, close - i - 1));
      if (!date) {
        error = "bad date literal";
        return std::nullopt;
      }
      tokens.push_back({TokenKind::Literal, std::string(text.substr(i, close - i + 1)), *date});
      i = close + 1;
    } else if (c == '-' && next == '>') {
      simple(TokenKind::Arrow, 2);
    } else if (c == '=' && next == '=') {
      simple(TokenKind::ExactEqual, 2);
    } else if ((c == '!' && next == '=') || (c == '<' && next == '>')) {
      simple(TokenKind::NotEqual, 2);
    } else if (c == '<' && next == '=') {
      simple(TokenKind::LessEqual, 2);
    } else if (c == '>' && next == '=') {
      simple(TokenKind::GreaterEqual, 2);
    } else {
      TokenKind kind;
      switch (c) {
        case '(': kind = TokenKind::LeftParen; break;
        case ')': kind = TokenKind::RightParen; break;
        case ',': kind = TokenKind::Comma; break;
        case '+': kind = TokenKind::Plus; break;
        case '-': kind = TokenKind::Minus; break;
        case '*': kind = TokenKind::Star; break;
        case '/': kind = TokenKind::Slash; break;
        case '=': kind = TokenKind::Equal; break;
        case '#': kind = TokenKind::NotEqual; break;
        case '<': kind = TokenKind::Less; break;
        case '>': kind = TokenKind::Greater; break;
        case '$': kind = TokenKind::Dollar; break;
        // A lone ! is the same Not token as .NOT.; != was already taken above.
        case '!': kind = TokenKind::Not; break;
        default:
          error = "unexpected character";
          return std::nullopt;
      }
      simple(kind, 1);
    }
  }
  // End is always appended, so blank text yields exactly one token, which Compile reports as an
  // empty expression.
  tokens.push_back({TokenKind::End, {}, Value()});
  return tokens;
}

}  // namespace quorvel::expr
