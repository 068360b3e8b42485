#include <array>
#include <string_view>

#include "a11y/check/check.h"

namespace quorsel_a11y::check {

std::string_view category_name(Category c) noexcept {
  switch (c) {
    case Category::Document: return "Document";
    case Category::PageContent: return "Page Content";
    case Category::Forms: return "Forms";
    case Category::AlternateText: return "Alternate Text";
    case Category::Tables: return "Tables";
    case Category::Lists: return "Lists";
    case Category::Headings: return "Headings";
  }
  return "Document";
}

std::string_view status_label(Status s) noexcept {
  switch (s) {
    case Status::Passed: return "Passed";
    case Status::Failed: return "Failed";
    case Status::NeedsManual: return "Needs manual check";
    case Status::Skipped: return "Skipped";
    case Status::PassedManually: return "Passed manually";
    case Status::FailedManually: return "Failed manually";
  }
  return "Skipped";
}

const std::array<Rule, kRuleCount> RULES{{
    Rule{"doc.permission", "Accessibility permission flag",
         "The security settings allow assistive technology to read the content.",
         "Screen readers have to extract the text to speak it. Remove the restriction on content copying for accessibility in the document's security settings (Protect > Remove Security, which needs the permissions password).",
         Fix::None, Category::Document},
    Rule{"doc.image_only", "Image-only PDF",
         "The document is not only images without text.",
         "Pages that are pictures of text cannot be read aloud or searched. Fix runs Recognize Text (OCR) to add a text layer.",
         Fix::Ocr, Category::Document},
    Rule{"doc.tagged", "Tagged PDF",
         "The document has a structure tree (tags) and is marked as tagged.",
         "Tags give the logical structure and reading order to assistive technology. Fix runs Autotag Document; tags made by an authoring application are usually better, so re-create the PDF from a tagged source if you can.",
         Fix::Autotag, Category::Document},
    Rule{"doc.reading_order", "Logical reading order",
         "The order of the tags matches the order in which the content should be read.",
         "Only a person can judge this. Open Reading Order / Tags and check that the tags follow the intended reading order; move content or change tag types where needed.",
         Fix::OpenTags, Category::Document},
    Rule{"doc.language", "Primary language",
         "The document's primary text language is set.",
         "Screen readers choose pronunciation by language. Fix opens Set Language.",
         Fix::SetLanguage, Category::Document},
    Rule{"doc.title", "Title",
         "The document has a title and viewers are asked to show it in the title bar.",
         "A title identifies the document better than its file name. Fix opens Set Document Title, which also turns on showing the title in the window title bar.",
         Fix::SetTitle, Category::Document},
    Rule{"doc.bookmarks", "Bookmarks",
         "Documents of 21 or more pages have bookmarks.",
         "Bookmarks let readers navigate long documents. Fix creates bookmarks from the heading tags.",
         Fix::Bookmarks, Category::Document},
    Rule{"doc.contrast", "Color contrast",
         "Text and images of text have enough contrast with their background.",
         "Only a person can judge this reliably. Check that text meets WCAG 2.0 success criterion 1.4.3 (a contrast ratio of at least 4.5:1, or 3:1 for large text) and that colour is not the only way information is conveyed.",
         Fix::None, Category::Document},
    Rule{"page.tagged_content", "Tagged content",
         "All page content is tagged or marked as an artifact.",
         "Content that is neither tagged nor an artifact is invisible to assistive technology or read out of order. Fix runs Autotag Document; decorative content such as page numbers, headers and rules should be artifacts.",
         Fix::Autotag, Category::PageContent},
    Rule{"page.tagged_annots", "Tagged annotations",
         "All annotations are tagged.",
         "Comments and other annotations must be in the tags to be reached by assistive technology. Fix adds the untagged annotations to the tags.",
         Fix::TagAnnotations, Category::PageContent},
    Rule{"page.tab_order", "Tab order",
         "Pages with annotations use the document structure for the tab order.",
         "Keyboard users move between links and fields with Tab; following the structure keeps that order logical. Fix sets the tab order of every page to the document structure.",
         Fix::TabOrder, Category::PageContent},
    Rule{"page.char_encoding", "Character encoding",
         "Every font maps its characters to Unicode.",
         "Text in fonts without a Unicode mapping cannot be read aloud, searched or copied correctly. Re-create the PDF with fonts that include a Unicode mapping (OpenType fonts usually do).",
         Fix::None, Category::PageContent},
    Rule{"page.multimedia", "Tagged multimedia",
         "All multimedia objects are tagged.",
         "Sound, video and other media must be in the tags. Fix adds the untagged media annotations to the tags.",
         Fix::TagAnnotations, Category::PageContent},
    Rule{"page.flicker", "Screen flicker",
         "Nothing makes the screen flicker.",
         "Flashing content can cause seizures and is hard to see when magnified. Check animations, media and scripts; remove or change anything that flashes more than three times a second.",
         Fix::None, Category::PageContent},
    Rule{"page.scripts", "Scripts",
         "Scripts do not interfere with keyboard navigation or assistive technology.",
         "Check that every scripted action can be used from the keyboard and does not trap focus.",
         Fix::None, Category::PageContent},
    Rule{"page.timed", "Timed responses",
         "Nothing requires a response within a time limit.",
         "Check that forms and scripts do not time out, or that users can extend or turn off the limit.",
         Fix::None, Category::PageContent},
    Rule{"page.links", "Navigation links",
         "Link annotations are tagged as links.",
         "Links must be inside Link tags so assistive technology announces them. Fix adds untagged links to the tags; also check that link text says where each link goes.",
         Fix::TagAnnotations, Category::PageContent},
    Rule{"forms.tagged", "Tagged form fields",
         "All form fields are tagged.",
         "Form fields must be in the tags (Form elements) to be announced. Fix adds the untagged fields to the tags.",
         Fix::TagAnnotations, Category::Forms},
    Rule{"forms.descriptions", "Field descriptions",
         "All form fields have a description (tooltip).",
         "The tooltip is what a screen reader announces for a field. Fix adds a description from the text label next to each field, or from its name; review them afterwards.",
         Fix::FieldDescriptions, Category::Forms},
    Rule{"alt.figures", "Figures alternate text",
         "Figures have alternate text.",
         "Images need a text description, or must be marked as decorative so they are skipped. Fix opens Set Alternate Text.",
         Fix::AltText, Category::AlternateText},
    Rule{"alt.nested", "Nested alternate text",
         "No element with alternate text is inside another element with alternate text.",
         "Screen readers read only the outer alternate text, so the inner one is never heard. Fix removes the inner alternate text.",
         Fix::RemoveAlt, Category::AlternateText},
    Rule{"alt.associated", "Associated with content",
         "Alternate text belongs to elements that have page content.",
         "Alternate text on an element without content cannot be placed on a page and is not read. Fix removes it.",
         Fix::RemoveAlt, Category::AlternateText},
    Rule{"alt.hides_annot", "Hides annotation",
         "Alternate text does not hide an annotation.",
         "An annotation inside an element with alternate text is not reached by screen readers. Fix removes the alternate text from the outer element.",
         Fix::RemoveAlt, Category::AlternateText},
    Rule{"alt.other", "Other elements alternate text",
         "Formulas, annotations and media have alternate text or a description.",
         "Content other than figures that is not text also needs a description. Add alternate text to the element in Reading Order / Tags, or a comment text to the annotation.",
         Fix::OpenTags, Category::AlternateText},
    Rule{"table.rows", "Rows",
         "Each table row (TR) is a child of Table, THead, TBody or TFoot.",
         "Correct the table structure in Reading Order / Tags.",
         Fix::OpenTags, Category::Tables},
    Rule{"table.th_td", "TH and TD",
         "Table header (TH) and data (TD) cells are children of table rows.",
         "Correct the table structure in Reading Order / Tags.",
         Fix::OpenTags, Category::Tables},
    Rule{"table.headers", "Headers",
         "Each table has header cells.",
         "Header cells let screen readers announce which column or row a value belongs to. Change the header cells' type to TH in Reading Order / Tags.",
         Fix::OpenTags, Category::Tables},
    Rule{"table.regularity", "Regularity",
         "Every row has the same number of columns (counting spanned cells).",
         "Irregular tables are read with values under the wrong headers. Correct the cells or their row and column spans.",
         Fix::OpenTags, Category::Tables},
    Rule{"table.summary", "Summary",
         "Tables have a summary.",
         "A summary is not required, but it helps readers decide whether to read a large table. Review tables without one.",
         Fix::None, Category::Tables},
    Rule{"list.items", "List items",
         "Lists (L) contain list items (LI) and list items are inside lists.",
         "Correct the list structure in Reading Order / Tags.",
         Fix::OpenTags, Category::Lists},
    Rule{"list.lbl_lbody", "Lbl and LBody",
         "Labels (Lbl) and list bodies (LBody) are inside list items, and each list item has a body.",
         "Correct the list structure in Reading Order / Tags.",
         Fix::OpenTags, Category::Lists},
    Rule{"headings.nesting", "Appropriate nesting",
         "Headings start at level 1 and never skip a level.",
         "Screen reader users navigate by heading level; a skipped level suggests missing content. Change heading types in Reading Order / Tags.",
         Fix::OpenTags, Category::Headings},
}};

const Rule* find_rule(std::string_view id) noexcept {
  for (const Rule& r : RULES)
    if (r.id == id) return &r;
  return nullptr;
}

}  // namespace quorsel_a11y::check
