#include "a11y/report/report.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "a11y/check/check.h"

namespace quorsel_a11y::report {

namespace report_detail {

std::string_view status_class(check::Status s) noexcept {
  switch (s) {
    case check::Status::Passed:
    case check::Status::PassedManually: return "pass";
    case check::Status::Failed:
    case check::Status::FailedManually: return "fail";
    case check::Status::NeedsManual: return "manual";
    case check::Status::Skipped: return "skip";
  }
  return "skip";
}

constexpr std::string_view kNote =
    "An automated check alone does not establish that a document is accessible or compliant with a standard. Items "
    "marked \u201cNeeds manual check\u201d must be reviewed by a person, and rules that passed only show that the "
    "problems they look for were not found.";

// Findings listed per rule; the rest are counted, which bounds the page for bad documents.
constexpr std::size_t kShownFindings = 50;

}  // namespace report_detail

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string html(const check::Report& report, std::string_view creator) {
  using check::Status;
  std::string out;
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<title>Accessibility Report: " + esc(report.file_name) + "</title>\n";
  out += "<style>\n"
         "body{font:15px/1.45 -apple-system,system-ui,sans-serif;margin:2em auto;max-width:60em;padding:0 1em;color:#1b1b1b}\n"
         "h1{font-size:1.6em}h2{font-size:1.25em;margin-top:1.6em;border-bottom:1px solid #ccc}\n"
         "table{border-collapse:collapse;width:100%}th,td{text-align:left;vertical-align:top;padding:.35em .6em;border-bottom:1px "
         "solid #e3e3e3}\n"
         ".pass{color:#1a7f37}.fail{color:#c62828}.manual{color:#9a6700}.skip{color:#666}\n"
         ".note{background:#fff8e1;border:1px solid #f0d58c;padding:.7em 1em;border-radius:4px}\n"
         "ul.findings{margin:.3em 0 0;padding-left:1.2em;color:#444}\n"
         "</style>\n"
         "</head>\n"
         "<body>\n";
  out += "<h1>Accessibility Report</h1>\n";
  out += "<p>Document: <strong>" + esc(report.file_name) + "</strong><br>Checked: " + std::to_string(report.pages_checked) +
         " of " + std::to_string(report.page_count) + " page(s), " + esc(report.date) + "<br>Created by " + esc(creator) +
         "</p>\n";
  out += "<p class=\"note\" role=\"note\">" + esc(report_detail::kNote) + "</p>\n";
  out += "<h2>Summary</h2>\n<table>\n<thead><tr><th scope=\"col\">Status</th><th scope=\"col\">Rules</th></tr></thead>\n<tbody>\n";
  for (Status s : {Status::NeedsManual, Status::PassedManually, Status::FailedManually, Status::Skipped, Status::Passed,
                   Status::Failed}) {
    std::size_t n = 0;
    for (const auto& r : report.results) n += r.status == s;
    out += "<tr><td class=\"" + std::string(report_detail::status_class(s)) + "\">" + std::string(check::status_label(s)) +
           "</td><td>" + std::to_string(n) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n<h2>Detailed Report</h2>\n";
  for (check::Category c : check::kCategories) {
    out += "<h3>" + std::string(check::category_name(c)) +
           "</h3>\n<table>\n<thead><tr><th scope=\"col\">Rule</th><th scope=\"col\">Status</th><th "
           "scope=\"col\">Description</th></tr></thead>\n<tbody>\n";
    for (const check::RuleResult* r : report.in_category(c)) {
      out += "<tr><td>" + esc(r->rule->title) + "</td><td class=\"" + std::string(report_detail::status_class(r->status)) +
             "\">" + std::string(check::status_label(r->status)) + "</td><td>" + esc(r->rule->description);
      if (!r->message.empty()) out += "<br><em>" + esc(r->message) + "</em>";
      if (!r->findings.empty()) {
        out += "<ul class=\"findings\">";
        for (std::size_t i = 0; i < r->findings.size() && i < report_detail::kShownFindings; ++i)
          out += "<li>" + esc(r->findings[i].message) + "</li>";
        if (r->findings.size() > report_detail::kShownFindings)
          out += "<li>and " + std::to_string(r->findings.size() - report_detail::kShownFindings) + " more</li>";
        out += "</ul>";
      }
      if (r->status == Status::Failed || r->status == Status::NeedsManual || r->status == Status::FailedManually)
        out += "<br>" + esc(r->rule->help);
      out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace quorsel_a11y::report
