#!/bin/sh
# Turns every page a quarter turn clockwise.
set -e
cd "$TIRVEN_WORK_DIR"
qpdf "$TIRVEN_WORK_DIR/input.pdf" --rotate=+90 out.pdf
echo '{"result":"replace","pdf":"out.pdf","message":"Rotated"}'
