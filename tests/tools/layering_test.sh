#!/usr/bin/env bash
# The layering check on a small tree: it passes as made, and fails on one include planted
# upwards, naming the file, its line and both libraries.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/platform/net" "$tree/core/syntax" "$tree/sign" "$tree/export" "$tree/a11y" "$tree/app/shell"
printf '#include "platform/net/http.h"\n#include <vector>\n' >"$tree/core/syntax/a.cpp"
printf '#include "core/syntax/a.h"\n#include "platform/net/http.h"\n' >"$tree/sign/b.cpp"
printf '#include "export/c.h"\n' >"$tree/a11y/d.cpp"
printf '#include "sign/b.h"\n#include "a11y/d.h"\n' >"$tree/app/shell/e.cpp"
printf '#include "net/local.h"\n' >"$tree/platform/net/f.cpp"
if ! out=$(bash "$here/layering.sh" "$tree"); then
  echo "a tree that keeps its layers fails:"; echo "$out"; exit 1
fi
printf '#include <string>\n  #include "core/syntax/base64.h"\n' >"$tree/platform/net/http.cpp"
if out=$(bash "$here/layering.sh" "$tree"); then
  echo "a planted upward include passes"; exit 1
fi
want='platform/net/http.cpp:2: platform includes core, a library above it: #include "core/syntax/base64.h"'
if [ "$out" != "$want" ]; then
  printf 'unexpected report:\n%s\nwanted:\n%s\n' "$out" "$want"; exit 1
fi
echo ok
