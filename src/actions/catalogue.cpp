#include "actions/catalogue.h"

namespace quorsel_actions {

namespace {

constexpr ItemDefault kGeneralInfo[] = {
    {"Title", "text", ""}, {"Author", "text", ""}, {"Subject", "text", ""}, {"Keywords", "text", ""}};
constexpr ItemDefault kOpenInfo[] = {
    {"DisplayDocTitle", "boolean", "true"}, {"FitWindow", "boolean", "false"},
    {"CenterWindow", "boolean", "false"},   {"FullScreen", "boolean", "false"},
    {"HideMenubar", "boolean", "false"},    {"HideToolbar", "boolean", "false"},
    {"HideWindowUI", "boolean", "false"}};
constexpr ItemDefault kReadingLanguage[] = {{"Language", "text", "en-US"}};
constexpr ItemDefault kHiddenInfo[] = {
    {"RmAnnots", "boolean", "true"},         {"RmAttachments", "boolean", "true"},
    {"RmBookmarks", "boolean", "true"},      {"RmDeletedContent", "boolean", "true"},
    {"RmFormFields", "boolean", "true"},     {"RmHiddenLayers", "boolean", "true"},
    {"RmHiddenText", "boolean", "true"},     {"RmLinksActionsJS", "boolean", "true"},
    {"RmMetadata", "boolean", "true"},       {"RmSearchIndex", "boolean", "true"}};
constexpr ItemDefault kWatermark[] = {
    {"Text", "text", "CONFIDENTIAL"}, {"FontSize", "integer", "72"}, {"Opacity", "integer", "25"},
    {"Rotation", "integer", "45"},    {"Color", "text", "#FF0000"},  {"Behind", "boolean", "false"}};
constexpr ItemDefault kHeadFoot[] = {
    {"HeaderLeft", "text", ""},   {"HeaderCenter", "text", ""},
    {"HeaderRight", "text", ""},  {"FooterLeft", "text", ""},
    {"FooterCenter", "text", "Page <<page>> of <<pages>>"},
    {"FooterRight", "text", ""},  {"FontSize", "integer", "9"}};
constexpr ItemDefault kBates[] = {{"Prefix", "text", "ABC"},
                                  {"Suffix", "text", ""},
                                  {"Start", "integer", "1"},
                                  {"Digits", "integer", "6"},
                                  {"Position", "text", "FooterRight"}};
constexpr ItemDefault kReduce[] = {{"MaxImageSide", "integer", "2000"}, {"JpegQuality", "integer", "70"}};
constexpr ItemDefault kSecurity[] = {{"Permissions", "integer", "-1"}};
constexpr ItemDefault kSearchRedact[] = {
    {"Terms", "text", ""}, {"WholeWords", "boolean", "true"}, {"CaseSensitive", "boolean", "false"}};
constexpr ItemDefault kFlatten[] = {{"Scope", "text", "All"}};
constexpr ItemDefault kRotate[] = {{"Degrees", "integer", "90"}};
constexpr ItemDefault kOcr[] = {{"Languages", "text", "eng"}, {"Resolution", "integer", "300"}};
constexpr ItemDefault kScanOptimize[] = {{"doOCR", "boolean", "true"}};
constexpr ItemDefault kExport[] = {{"Format", "text", "docx"}};
constexpr ItemDefault kSave[] = {{"DocSaveDestType", "string", "WorkflowPlaybackSaveAs"}};

constexpr std::string_view kOcrTitle = "Recognize Text (OCR)";
constexpr std::string_view kOcrDescription = "Make scanned pages searchable.";

}  // namespace

const std::array<CommandInfo, 25> COMMANDS = {{
    {"GeneralInfo", "Set Document Properties", "Set title, author, subject and keywords.", kGeneralInfo, true},
    {"OpenInfo", "Set Open Options", "Window and user interface options when the document opens.", kOpenInfo, true},
    {"SetReadingLanguage", "Set Reading Language", "Set the document's primary language.", kReadingLanguage, true},
    {"SetTabOrder", "Set Tab Order", "Use the document structure for the tab order on every page.", {}, true},
    {"RemoveHiddenInfo", "Remove Hidden Information",
     "Remove comments, attachments, bookmarks, form fields, hidden layers and text, links and scripts, metadata "
     "and earlier revisions.",
     kHiddenInfo, true},
    {"COMP:AddWatermark", "Add Watermark", "Add a text watermark to every page.", kWatermark, true},
    {"COMP:AddHeadFoot", "Add Header & Footer",
     "Add header and footer text; <<page>>, <<pages>> and <<date>> are replaced.", kHeadFoot, true},
    {"Tirven:BatesNumbering", "Add Bates Numbering",
     "Number every page with a Bates number in the footer; numbering continues across the files of one run.", kBates,
     true},
    {"ReduceFileSize", "Reduce File Size", "Rewrite compactly and downsample large images.", kReduce, true},
    {"DocSecurity", "Encrypt with Password",
     "Protect with AES-256 using a password asked for when the action runs (passwords are never stored in the "
     "action).",
     kSecurity, true},
    {"Annots:Tool:ApplyRedactionsMenuItem", "Apply Redactions", "Permanently remove content under redaction marks.",
     {}, true},
    {"Tirven:SearchAndRedact", "Search & Redact",
     "Mark every occurrence of the search terms (one per line) and apply the redactions.", kSearchRedact, true},
    {"Tirven:Flatten", "Flatten", "Make comments and form fields part of the page content.", kFlatten, true},
    {"Tirven:RotatePages", "Rotate Pages", "Rotate all pages clockwise.", kRotate, true},
    {"Tirven:OCR", kOcrTitle, kOcrDescription, kOcr, true},
    {"Scan:OPT", "Optimize Scanned PDF", "Recognize text (when doOCR) and reduce the file size.", kScanOptimize, true},
    {"Cpt:CapturePages", kOcrTitle, kOcrDescription, {}, true},
    {"Tirven:Export", "Export", "Also save each document in another format next to the output.", kExport, true},
    {"WorkflowPlaybackSaveFiles", "Save",
     "Where to save: next to a chosen output folder (WorkflowPlaybackSaveAs) or over the original "
     "(WorkflowPlaybackOverwrite).",
     kSave, true},
    {"Annots:Tool:RedactMenuItem", "Mark for Redaction (manual)",
     "Marking by hand needs the interactive editor; use Search & Redact in actions.", {}, false},
    {"CALS:Preflight", "Preflight", "Validate against a PDF standard profile.", {}, false},
    {"AccCheck:DoCheck", "Accessibility Full Check", "Check accessibility.", {}, false},
    {"ADBE:MakeAccessible", "Autotag Document", "Add tags for accessibility.", {}, false},
    {"ADBE:FindsFormFields", "Detect Form Fields", "Create form fields automatically.", {}, false},
    {"SetAlternateText", "Set Alternate Text", "Describe figures (interactive).", {}, false},
}};

const CommandInfo* find_command(std::string_view name) {
  for (const auto& row : COMMANDS) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

std::string command_title(std::string_view name) {
  const CommandInfo* row = find_command(name);
  return std::string(row ? row->title : name);
}

sequence::Command new_command(std::string_view name) {
  sequence::Command c;
  c.name = std::string(name);
  c.prompt_user = false;
  if (const CommandInfo* row = find_command(name)) {
    for (const auto& d : row->defaults) c.set(d.name, d.kind, d.value);
  }
  return c;
}

namespace {

sequence::Group builtin_group(std::string_view label, std::initializer_list<std::string_view> names) {
  sequence::Group g{std::string(label), {}};
  for (const auto n : names) g.steps.emplace_back(new_command(n));
  return g;
}

sequence::Sequence builtin_sequence(std::string_view title, std::string_view description,
                                    std::vector<sequence::Group> groups) {
  sequence::Sequence s;
  s.title = std::string(title);
  s.description = std::string(description);
  s.groups = std::move(groups);
  return s;
}

}  // namespace

std::vector<sequence::Sequence> builtin() {
  constexpr std::string_view kSaveStep = "WorkflowPlaybackSaveFiles";
  std::vector<sequence::Sequence> out;
  out.push_back(builtin_sequence(
      "Prepare for Distribution",
      "Remove hidden information and add a watermark and page numbers before sharing.",
      {builtin_group("Clean up and brand", {"RemoveHiddenInfo", "COMP:AddWatermark", "COMP:AddHeadFoot", kSaveStep})}));
  out.push_back(builtin_sequence(
      "Publish Sensitive Information",
      "Redact search terms, remove hidden information, reduce the file size and protect with a password.",
      {builtin_group("Redact, remove and reduce", {"Tirven:SearchAndRedact", "RemoveHiddenInfo", "ReduceFileSize"}),
       builtin_group("Protect and save", {"DocSecurity", kSaveStep})}));
  // No document properties step: with its empty defaults it would erase every file's title,
  // author, subject and keywords.
  out.push_back(builtin_sequence("Optimize Scanned Documents", "Make scanned pages searchable and reduce their size.",
                                 {builtin_group("Enhance", {"Scan:OPT", kSaveStep})}));
  out.push_back(builtin_sequence(
      "Make Accessible (basic)", "Set the title display, language and tab order.",
      {builtin_group("Prepare", {"OpenInfo", "SetReadingLanguage", "SetTabOrder", kSaveStep})}));
  out.push_back(builtin_sequence("Bates Number Files", "Add consecutive Bates numbers across all files of the run.",
                                 {builtin_group("Number", {"Tirven:BatesNumbering", kSaveStep})}));
  return out;
}

}  // namespace quorsel_actions
