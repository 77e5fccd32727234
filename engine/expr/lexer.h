#pragma once
// Splits an expression text into tokens.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "values/value.h"

namespace quorvel::expr {

enum class TokenKind {
  End,
  Identifier,  // text: upper case
  Literal,     // value: a text, number, date or logical literal
  LeftParen,
  RightParen,
  Comma,
  Arrow,  // ->
  Plus,
  Minus,
  Star,
  Slash,
  Equal,
  ExactEqual,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Dollar,
  Not,  // ! .NOT.
  And,
  Or,
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  Value value;
};

// The tokens of the text, ending with End; nullopt and a reason when the text holds
// something that is no token.
std::optional<std::vector<Token>> Tokenize(std::string_view text, std::string& error);

}  // namespace quorvel::expr
