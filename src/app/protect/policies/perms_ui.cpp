#include <imgui.h>

#include "app/protect/policies/policy.h"
#include "app/shell/window/a11y.h"

namespace tirven::protect::store {

void Perms::ui() {
  namespace a11y = app_a11y;
  a11y::checkbox("Allow printing", &print);
  ImGui::BeginDisabled(!print);
  a11y::checkbox("High quality printing", &print_high);
  ImGui::EndDisabled();
  a11y::checkbox("Allow changes to the document", &modify);
  a11y::checkbox("Allow inserting, deleting and rotating pages", &assemble);
  a11y::checkbox("Allow commenting", &annotate);
  a11y::checkbox("Allow filling in form fields and signing", &fill_forms);
  a11y::checkbox("Allow copying text, images and other content", &copy);
}

}  // namespace tirven::protect::store
