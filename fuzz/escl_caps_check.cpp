#include <string>
#include <string_view>

#include "checks.h"
#include "scan/escl.h"

namespace tirven::fuzz {

std::string check_escl_caps(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  if (const auto caps = quorsel_scan::escl::parse_capabilities(text)) {
    for (std::size_t i = 1; i < caps->resolutions.size(); ++i)
      if (caps->resolutions[i - 1] >= caps->resolutions[i]) return "resolutions are not sorted without repeats";
    if (caps->colors.size() > 3) return "a colour mode is listed twice";
  }
  // The same bytes as a Location value: the job never leaves the scanner we spoke to.
  const std::string origin = "http://10.0.0.2:8080";
  for (const std::string_view base : {std::string_view("http://10.0.0.2:8080/eSCL"), std::string_view("http://10.0.0.2:8080")}) {
    const auto job = quorsel_scan::escl::job_url(base, text);
    if (!job) continue;
    if (!job->starts_with(origin + "/")) return "a job address leaves the scanner: " + *job;
  }
  return {};
}

}  // namespace tirven::fuzz
