#!/usr/bin/env bash
# Fails when a source under SRC includes a header of a library above its own:
#   layering.sh SRC
# platform is the bottom layer, core sits on it, the feature libraries on core, the
# application on everything. Libraries of one layer may use each other.
set -euo pipefail
src=${1:?usage: layering.sh SRC}
cd "$src"
libs=$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort | tr '\n' ' ')
{ grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z0-9_]+/' . || true; } | awk -v libs="$libs" '
  function layer(name) { return name == "platform" ? 0 : name == "core" ? 1 : name == "app" ? 3 : 2 }
  BEGIN { n = split(libs, l, " "); for (i = 1; i <= n; ++i) known[l[i]] = 1; bad = 0 }
  {
    # ./LIB/...:LINE:TEXT
    split($0, part, ":"); file = substr(part[1], 3); line = part[2]
    text = substr($0, length(part[1]) + length(part[2]) + 3)
    split(file, p, "/"); lib = p[1]
    target = text; sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*"/, "", target); sub(/\/.*/, "", target)
    if (!(target in known) || layer(target) <= layer(lib)) next
    sub(/^[[:space:]]+/, "", text)
    printf "%s:%s: %s includes %s, a library above it: %s\n", file, line, lib, target, text
    bad = 1
  }
  END { exit bad }'
