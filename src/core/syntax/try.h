#pragma once
// Propagation for std::expected: `auto doc = TRY(Document::from_bytes(bytes));` yields the
// value or returns the error from the enclosing function (a GNU statement expression,
// understood by g++ and clang).

#include <expected>
#include <utility>

#define QUORSEL_TRY_CONCAT_(a, b) a##b
#define QUORSEL_TRY_NAME_(line) QUORSEL_TRY_CONCAT_(quorsel_try_result_, line)

#define TRY(...)                                                          \
  ({                                                                      \
    auto&& QUORSEL_TRY_NAME_(__LINE__) = (__VA_ARGS__);                   \
    if (!QUORSEL_TRY_NAME_(__LINE__)) [[unlikely]]                        \
      return std::unexpected(std::move(QUORSEL_TRY_NAME_(__LINE__)).error()); \
    std::move(QUORSEL_TRY_NAME_(__LINE__)).value();                       \
  })
