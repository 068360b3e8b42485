#include "entry.h"

TIRVEN_FUZZ_ENTRY(check_ocr_test_words)
