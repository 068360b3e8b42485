#include "entry.h"

TIRVEN_FUZZ_ENTRY(check_escl_caps)
