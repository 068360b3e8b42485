#pragma once
// A tirven-bench command is one row: its name, its usage line and the function that runs it.
// Each file below bench/ (laid out as src/ is) holds the rows of what it measures beside their
// code and hands them out as one span; the programs' mains only read these spans.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tirven::bench {

struct Row {
  const char* name;
  const char* usage;  // the arguments, as the usage text shows them
  std::size_t args;
  int (*run)(std::span<const std::string>);
  std::size_t optional_args = 0;  // further arguments the command may take
};

// One file's rows.
using Rows = std::span<const Row> (*)();

// The first row called `name` in `files`, in order; null when none is.
inline const Row* find_row(std::span<const Rows> files, std::string_view name) {
  for (const Rows rows : files)
    for (const Row& row : rows())
      if (name == row.name) return &row;
  return nullptr;
}

inline bool takes(const Row& row, std::size_t args) {
  return args >= row.args && args <= row.args + row.optional_args;
}

// Every command's usage line on standard error; returns 2. Defined by tirven-bench-app, whose
// commands may call it on arguments they refuse.
int usage();

}  // namespace tirven::bench
