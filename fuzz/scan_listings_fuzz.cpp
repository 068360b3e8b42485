#include "entry.h"

TIRVEN_FUZZ_ENTRY(check_scan_listings)
