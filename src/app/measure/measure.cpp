#include "app/measure/measure.h"

namespace tirven::measure {

void find_location_dialog(app::QuorselApp&) {}

}  // namespace tirven::measure
