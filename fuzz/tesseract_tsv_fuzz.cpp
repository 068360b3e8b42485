#include "entry.h"

TIRVEN_FUZZ_ENTRY(check_tesseract_tsv)
