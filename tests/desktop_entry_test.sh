#!/usr/bin/env bash
# The desktop entry is valid and hands every chosen PDF to the program as file paths.
set -uo pipefail
entry=$1
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate (desktop-file-utils) is needed"; exit 1; }
desktop-file-validate "$entry" || { echo "desktop-file-validate refused $entry"; exit 1; }
status=0
for line in 'Exec=tirven %F' 'MimeType=application/pdf;' 'Type=Application'; do
  grep -qxF -- "$line" "$entry" || { echo "$entry lacks the line \"$line\""; status=1; }
done
exit $status
