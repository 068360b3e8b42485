#include <algorithm>
#include <cmath>
#include <string>

#include "core/gallery/gallery.h"

namespace quorsel_core::gallery {

namespace {

using formedit::NewKind;

// The layouts keep 54-point margins; C is the width between them.
struct Page {
  Canvas& c;
  double W, H, C;
};

void band(Page& p) { p.c.rect(kAccent, std::nullopt, 0, 0, p.W, 10); }
void title(Page& p, std::string_view t) { p.c.text(Font::HelveticaBold, t, kAccent, Align::Left, 54, 64, 26); }
void rule(Page& p, double y = 76) { p.c.line(kAccent, 54, y, p.W - 54, y, 1); }
void heading(Page& p, std::string_view t) {
  band(p);
  title(p, t);
  rule(p);
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}
void caption(Page& p, std::string_view t, double x, double y) {
  p.c.text(Font::HelveticaBold, upper_ascii(t), grey(0.35), Align::Left, x, y, 8);
}

std::string numbered(std::string_view stem, std::size_t n) { return std::string(stem) + std::to_string(n); }

Spec& date(Spec& s) {
  s.format.value = formedit::Format::Date{"mm/dd/yyyy"};
  return s;
}
Spec& money(Spec& s) {
  s.format.value = formedit::Format::Number{2, 0, 0, "", true};
  return s;
}
Spec& count(Spec& s) {
  s.format.value = formedit::Format::Number{0, 0, 0, "", true};
  return s;
}
Spec& right(Spec& s) {
  s.alignment = 2;
  return s;
}
Spec& centre(Spec& s) {
  s.alignment = 1;
  return s;
}
Spec& size(Spec& s, double v) {
  s.font_size = v;
  return s;
}
Spec& multiline(Spec& s, double v) {
  s.multiline = true;
  s.font_size = v;
  return s;
}
Spec& read_only(Spec& s) {
  s.read_only = true;
  return s;
}
Spec& simple(Spec& s, std::string op, std::vector<std::string> names) {
  s.calculation.value = formedit::Calculation::Simple{std::move(op), std::move(names)};
  return s;
}
Spec& kind(Spec& s, NewKind k) {
  s.kind = k;
  return s;
}

void draw_letter(Page& p) {
  band(p);
  size(p.c.field("Company", 54, 30, 300, 26), 18).tooltip = "Company or your name";
  multiline(p.c.field("Address", 54, 58, 300, 34), 9);
  caption(p, "Date", p.W - 204, 40);
  date(p.c.field("Date", p.W - 204, 44, 150, 18));
  p.c.line(kAccent, 54, 104, p.W - 54, 104, 0.75);
  caption(p, "To", 54, 124);
  multiline(p.c.field("Recipient", 54, 128, 260, 58), 10);
  caption(p, "Subject", 54, 204);
  p.c.field("Subject", 54, 208, p.C, 18);
  multiline(p.c.field("Body", 54, 240, p.C, p.H - 430), 11);
  const double V = p.H - 176;
  p.c.field("Closing", 54, V, 200, 18).value = "Sincerely,";
  kind(p.c.field("Signature", 54, V + 26, 200, 40), NewKind::Signature);
  p.c.line(grey(0.3), 54, V + 70, 254, V + 70, 0.5);
  p.c.field("Name", 54, V + 74, 200, 18);
  size(p.c.field("Title", 54, V + 94, 200, 18), 9);
}

void draw_memo(Page& p) {
  heading(p, "Memorandum");
  const char* rows[] = {"To", "From", "CC", "Date", "Subject"};
  for (int i = 0; i < 5; ++i) {
    const double V = 96 + 26 * i;
    p.c.text(Font::HelveticaBold, std::string(rows[i]) + ":", grey(0.2), Align::Left, 54, V + 14, 10);
    Spec& s = p.c.field(rows[i], 124, V, p.C - 70, 18);
    if (i == 3) date(s);
  }
  p.c.line(kAccent, 54, 230, p.W - 54, 230, 0.75);
  multiline(p.c.field("Message", 54, 242, p.C, p.H - 296), 11);
}

void draw_fax(Page& p) {
  heading(p, "Fax");
  const double K = (p.C - 24) / 2, left = 54, right_x = 78 + K;
  p.c.labelled("To", "To", left, 96, K);
  p.c.labelled("From", "From", right_x, 96, K);
  p.c.labelled("Fax", "ToFax", left, 136, K);
  p.c.labelled("Fax", "FromFax", right_x, 136, K);
  p.c.labelled("Phone", "ToPhone", left, 176, K);
  p.c.labelled("Phone", "FromPhone", right_x, 176, K);
  date(p.c.labelled("Date", "Date", left, 216, K));
  right(count(p.c.labelled("Pages (including cover)", "Pages", right_x, 216, K)));
  p.c.labelled("Regarding", "Regarding", 54, 256, p.C);
  const std::pair<const char*, const char*> marks[] = {{"Urgent", "Urgent"},
                                                       {"For Review", "ForReview"},
                                                       {"Please Comment", "PleaseComment"},
                                                       {"Please Reply", "PleaseReply"},
                                                       {"Please Recycle", "PleaseRecycle"}};
  for (int i = 0; i < 5; ++i) {
    const double x = 54 + i * p.C / 5;
    kind(p.c.field(marks[i].second, x, 300, 12, 12), NewKind::CheckBox);
    p.c.text(Font::Helvetica, marks[i].first, grey(0.2), Align::Left, x + 16, 310, 9);
  }
  caption(p, "Comments", 54, 340);
  multiline(p.c.field("Comments", 54, 344, p.C, p.H - 398), 11);
}

void draw_meeting(Page& p) {
  heading(p, "Meeting Notes");
  p.c.labelled("Meeting", "Meeting", 54, 96, p.C);
  const double X = (p.C - 36) / 4, Y = X + 12;
  date(p.c.labelled("Date", "Date", 54, 136, X));
  p.c.labelled("Time", "Time", 54 + Y, 136, X);
  p.c.labelled("Location", "Location", 54 + 2 * Y, 136, X);
  p.c.labelled("Facilitator", "Facilitator", 54 + 3 * Y, 136, X);
  const double A = (p.C - 18) / 2;
  caption(p, "Attendees", 54, 180);
  multiline(p.c.field("Attendees", 54, 184, A, 70), 10);
  caption(p, "Agenda", 72 + A, 180);
  multiline(p.c.field("Agenda", 72 + A, 184, A, 70), 10);
  caption(p, "Notes", 54, 272);
  multiline(p.c.field("Notes", 54, 276, p.C, p.H - 536), 11);
  const double T = p.H - 244, C = p.C;
  p.c.rect(kAccent, std::nullopt, 54, T, C, 18);
  p.c.text(Font::HelveticaBold, "Action", kWhite, Align::Left, 58, T + 12.5, 9);
  p.c.text(Font::HelveticaBold, "Owner", kWhite, Align::Left, 0.55 * C + 58, T + 12.5, 9);
  p.c.text(Font::HelveticaBold, "Due", kWhite, Align::Left, 0.78 * C + 58, T + 12.5, 9);
  p.c.text(Font::HelveticaBold, "Done", kWhite, Align::Left, 0.93 * C + 58, T + 12.5, 9);
  for (std::size_t n = 1; n <= 8; ++n) {
    const double R = T + 18 + 20.0 * static_cast<double>(n - 1);
    p.c.line(grey(0.75), 54, R + 20, p.W - 54, R + 20, 0.4);
    p.c.field(numbered("Action", n), 56, R + 2, 0.55 * C - 6, 16);
    p.c.field(numbered("Owner", n), 0.55 * C + 54, R + 2, 0.23 * C - 4, 16);
    date(p.c.field(numbered("Due", n), 0.78 * C + 54, R + 2, 0.15 * C - 4, 16));
    kind(p.c.field(numbered("Done", n), 0.95 * C + 54, R + 4, 12, 12), NewKind::CheckBox);
  }
}

void draw_invoice(Page& p) {
  const double W = p.W, H = p.H, C = p.C;
  band(p);
  p.c.text(Font::HelveticaBold, "INVOICE", kAccent, Align::Right, W - 54, 64, 30);
  size(p.c.field("Company", 54, 36, 280, 24), 16);
  multiline(p.c.field("CompanyAddress", 54, 62, 280, 40), 9);
  p.c.text(Font::HelveticaBold, "Invoice no.", grey(0.35), Align::Right, W - 184, 95, 9);
  p.c.text(Font::HelveticaBold, "Date", grey(0.35), Align::Right, W - 184, 117, 9);
  p.c.text(Font::HelveticaBold, "Due date", grey(0.35), Align::Right, W - 184, 139, 9);
  p.c.field("InvoiceNumber", W - 178, 82, 124, 18);
  date(p.c.field("InvoiceDate", W - 178, 104, 124, 18));
  date(p.c.field("DueDate", W - 178, 126, 124, 18));
  const double B = (C - 24) / 2;
  caption(p, "Bill to", 54, 168);
  multiline(p.c.field("BillTo", 54, 172, B, 56), 10);
  caption(p, "Ship to", 78 + B, 168);
  multiline(p.c.field("ShipTo", 78 + B, 172, B, 56), 10);
  p.c.rect(kAccent, std::nullopt, 54, 248, C, 20);
  p.c.text(Font::HelveticaBold, "Description", kWhite, Align::Left, 58, 262, 9);
  p.c.text(Font::HelveticaBold, "Qty", kWhite, Align::Right, 0.62 * C + 50, 262, 9);
  p.c.text(Font::HelveticaBold, "Unit price", kWhite, Align::Right, 0.8 * C + 50, 262, 9);
  p.c.text(Font::HelveticaBold, "Amount", kWhite, Align::Right, C + 50, 262, 9);
  std::vector<std::string> amounts;
  for (std::size_t n = 1; n <= 12; ++n) {
    const double R = 268 + 20.0 * static_cast<double>(n - 1);
    if (n % 2 == 0) p.c.rect(grey(0.97), std::nullopt, 54, R, C, 20);
    p.c.field(numbered("Description", n), 56, R + 2, 0.5 * C, 16);
    right(count(p.c.field(numbered("Qty", n), 0.52 * C + 54, R + 2, 0.1 * C - 4, 16)));
    right(money(p.c.field(numbered("Price", n), 0.64 * C + 54, R + 2, 0.16 * C - 4, 16)));
    simple(read_only(right(money(p.c.field(numbered("Amount", n), 0.82 * C + 54, R + 2, 0.18 * C - 2, 16)))), "PRD",
           {numbered("Qty", n), numbered("Price", n)});
    amounts.push_back(numbered("Amount", n));
  }
  p.c.line(kAccent, 0.6 * C + 54, 514, W - 54, 514, 0.75);
  p.c.text(Font::Helvetica, "Subtotal", grey(0.2), Align::Right, 0.8 * C + 50, 533, 10);
  simple(read_only(right(money(p.c.field("Subtotal", 0.82 * C + 54, 520, 0.18 * C - 2, 18)))), "SUM", amounts);
  p.c.text(Font::Helvetica, "Tax (%)", grey(0.2), Align::Right, 0.8 * C - 12, 555, 10);
  right(money(p.c.field("TaxRate", W - 110, 542, 52, 18)));
  read_only(right(money(p.c.field("Tax", 0.82 * C + 54, 542, 0.18 * C - 2, 18)))).calculation.value =
      formedit::Calculation::Custom{
          "event.value = this.getField(\"Subtotal\").value * this.getField(\"TaxRate\").value / 100;"};
  p.c.rect(kFieldBackground, std::nullopt, 0.6 * C + 54, 566, 0.4 * C, 24);
  p.c.text(Font::HelveticaBold, "Total", kAccent, Align::Right, 0.8 * C + 50, 582, 12);
  simple(read_only(right(size(money(p.c.field("Total", 0.82 * C + 54, 569, 0.18 * C - 2, 18)), 12))), "SUM",
         {"Subtotal", "Tax"});
  caption(p, "Notes and payment terms", 54, 524);
  multiline(p.c.field("Notes", 54, 528, 0.55 * C, H - 588), 9);
}

void draw_expenses(Page& p) {
  const double W = p.W, H = p.H, C = p.C;
  heading(p, "Expense Report");
  const double A = (C - 24) / 3;
  p.c.labelled("Name", "Name", 54, 96, A);
  p.c.labelled("Department", "Department", 66 + A, 96, A);
  p.c.labelled("Period", "Period", 78 + 2 * A, 96, A);
  p.c.rect(kAccent, std::nullopt, 54, 146, C, 20);
  p.c.text(Font::HelveticaBold, "Date", kWhite, Align::Left, 58, 160, 9);
  p.c.text(Font::HelveticaBold, "Description", kWhite, Align::Left, 0.17 * C + 58, 160, 9);
  p.c.text(Font::HelveticaBold, "Category", kWhite, Align::Left, 0.62 * C + 58, 160, 9);
  p.c.text(Font::HelveticaBold, "Amount", kWhite, Align::Right, C + 50, 160, 9);
  const auto N = static_cast<std::size_t>(std::floor((H - 326) / 20));
  std::vector<std::string> amounts;
  for (std::size_t n = 1; n <= N; ++n) {
    const double R = 166 + 20.0 * static_cast<double>(n - 1);
    p.c.line(grey(0.8), 54, R + 20, W - 54, R + 20, 0.4);
    date(p.c.field(numbered("Date", n), 56, R + 2, 0.16 * C - 4, 16));
    p.c.field(numbered("Description", n), 0.17 * C + 54, R + 2, 0.44 * C, 16);
    kind(p.c.field(numbered("Category", n), 0.62 * C + 54, R + 2, 0.18 * C, 16), NewKind::Dropdown).options = {
        "", "Travel", "Lodging", "Meals", "Supplies", "Other"};
    right(money(p.c.field(numbered("Amount", n), 0.82 * C + 54, R + 2, 0.18 * C - 2, 16)));
    amounts.push_back(numbered("Amount", n));
  }
  const double Y = 20.0 * static_cast<double>(N) + 176;
  p.c.text(Font::HelveticaBold, "Total", kAccent, Align::Right, 0.8 * C + 50, Y + 14, 11);
  simple(read_only(right(size(money(p.c.field("Total", 0.82 * C + 54, Y, 0.18 * C - 2, 20)), 11))), "SUM", amounts);
  caption(p, "Approved by", 54, Y + 46);
  kind(p.c.field("ApprovalSignature", 54, Y + 50, 220, 40), NewKind::Signature);
  caption(p, "Date", 314, Y + 46);
  date(p.c.field("ApprovalDate", 314, Y + 50, 120, 18));
}

void draw_resume(Page& p) {
  const double W = p.W, H = p.H, C = p.C;
  p.c.rect(kAccent, std::nullopt, 0, 0, W, 96);
  Spec& name = size(p.c.field("FullName", 54, 22, C, 32), 24);
  name.on_band = true;
  name.tooltip = "Your name";
  Spec& headline = size(p.c.field("Headline", 54, 56, C, 18), 11);
  headline.on_band = true;
  headline.tooltip = "Headline";
  const double A = (C - 36) / 4, S = A + 12;
  p.c.labelled("E-mail", "Email", 54, 112, A);
  p.c.labelled("Phone", "Phone", 54 + S, 112, A);
  p.c.labelled("Location", "Location", 54 + 2 * S, 112, A);
  p.c.labelled("Website", "Website", 54 + 3 * S, 112, A);
  auto section = [&](std::string_view t, double y) {
    p.c.text(Font::HelveticaBold, t, kAccent, Align::Left, 54, y, 12);
    p.c.line(kAccent, 54, y + 5, W - 54, y + 5, 0.75);
  };
  section("Profile", 160);
  multiline(p.c.field("Profile", 54, 172, C, 48), 10);
  section("Experience", 240);
  const double E = std::max((H - 504) / 3, 70.0);
  for (std::size_t n = 1; n <= 3; ++n) {
    const double R = 252 + static_cast<double>(n - 1) * E;
    size(p.c.field(numbered("Role", n), 54, R, 0.5 * C, 16), 11).tooltip = "Role and organization";
    right(p.c.field(numbered("Dates", n), 0.55 * C + 54, R, 0.45 * C, 16));
    multiline(p.c.field(numbered("Duties", n), 54, R + 18, C, E - 24), 9);
  }
  const double D = 260 + 3 * E;
  section("Education", D);
  for (std::size_t n = 1; n <= 2; ++n) {
    const double R = D + 12 + 40.0 * static_cast<double>(n - 1);
    p.c.field(numbered("School", n), 54, R, 0.65 * C, 16);
    right(p.c.field(numbered("Graduated", n), 0.7 * C + 54, R, 0.3 * C, 16));
    size(p.c.field(numbered("Degree", n), 54, R + 18, C, 16), 9);
  }
  const double K = D + 100;
  section("Skills", K);
  multiline(p.c.field("Skills", 54, K + 12, C, std::max(H - K - 66, 30.0)), 10);
}

void draw_certificate(Page& p) {
  const double W = p.W, H = p.H;
  p.c.rect(std::nullopt, Stroke{kAccent, 4}, 24, 24, W - 48, H - 48);
  p.c.rect(std::nullopt, Stroke{kAccent, 0.75}, 34, 34, W - 68, H - 68);
  p.c.text(Font::Times, "Certificate", kAccent, Align::Centre, W / 2, 110, 44);
  p.c.text(Font::Times, "of Completion", grey(0.25), Align::Centre, W / 2, 140, 20);
  p.c.text(Font::Helvetica, "This certifies that", grey(0.3), Align::Centre, W / 2, 190, 12);
  centre(size(p.c.field("Recipient", W / 2 - 220, 200, 440, 40), 28));
  p.c.line(grey(0.4), W / 2 - 220, 242, W / 2 + 220, 242, 0.75);
  p.c.text(Font::Helvetica, "has successfully completed", grey(0.3), Align::Centre, W / 2, 272, 12);
  centre(size(p.c.field("Course", W / 2 - 220, 282, 440, 28), 18));
  const double B = H - 130;
  centre(date(p.c.field("Date", 110, B - 20, 180, 18)));
  p.c.line(grey(0.4), 110, B, 290, B, 0.75);
  p.c.text(Font::Helvetica, "Date", grey(0.35), Align::Centre, 200, B + 14, 9);
  kind(p.c.field("Signature", W - 290, B - 44, 180, 42), NewKind::Signature);
  p.c.line(grey(0.4), W - 290, B, W - 110, B, 0.75);
  centre(size(p.c.field("Signer", W - 290, B + 4, 180, 16), 9));
}

void draw_ruled(Page& p) {
  if (p.H - 36 > 72)
    for (double y = 72; y < p.H - 36; y += 20) p.c.line({0.62, 0.75, 0.88}, 0, y, p.W, y, 0.5);
  p.c.line({0.85, 0.35, 0.35}, 72, 0, 72, p.H, 0.75);
}

// 5 mm in points.
constexpr double kGridStep = 5 * 72 / 25.4;

void draw_graph(Page& p) {
  const auto N = static_cast<std::int64_t>(std::floor((p.W - 72) / kGridStep));
  const auto M = static_cast<std::int64_t>(std::floor((p.H - 72) / kGridStep));
  auto colour = [](std::int64_t k) { return k % 2 == 0 ? Rgb{0.55, 0.7, 0.8} : Rgb{0.75, 0.85, 0.9}; };
  auto width = [](std::int64_t k) { return k % 2 == 0 ? 0.6 : 0.3; };
  const double right_x = 36 + static_cast<double>(N) * kGridStep, bottom = 36 + static_cast<double>(M) * kGridStep;
  for (std::int64_t k = 0; k <= N; ++k) {
    const double x = 36 + static_cast<double>(k) * kGridStep;
    p.c.line(colour(k), x, 36, x, bottom, width(k));
  }
  for (std::int64_t k = 0; k <= M; ++k) {
    const double y = 36 + static_cast<double>(k) * kGridStep;
    p.c.line(colour(k), 36, y, right_x, y, width(k));
  }
}

std::string two(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

void draw_dots(Page& p) {
  p.c.rgb(grey(0.6), true);
  constexpr double r = 0.7, k = 0.38661;
  std::string line;
  for (std::int64_t j = 0;; ++j) {
    const double y = 36 + static_cast<double>(j) * kGridStep;
    if (y > p.H - 36) break;
    const double py = p.H - y;
    for (std::int64_t i = 0;; ++i) {
      const double x = 36 + static_cast<double>(i) * kGridStep;
      if (x > p.W - 36) break;
      // Four quarter curves counter-clockwise from the rightmost point.
      line += two(x + r) + " " + two(py) + " m ";
      line += two(x + r) + " " + two(py + k) + " " + two(x + k) + " " + two(py + r) + " " + two(x) + " " + two(py + r) + " c ";
      line += two(x - k) + " " + two(py + r) + " " + two(x - r) + " " + two(py + k) + " " + two(x - r) + " " + two(py) + " c ";
      line += two(x - r) + " " + two(py - k) + " " + two(x - k) + " " + two(py - r) + " " + two(x) + " " + two(py - r) + " c ";
      line += two(x + k) + " " + two(py - r) + " " + two(x + r) + " " + two(py - k) + " " + two(x + r) + " " + two(py) + " c f ";
    }
  }
  if (!line.empty()) line.back() = '\n';
  p.c.append(line);
}

void draw_todo(Page& p) {
  band(p);
  size(p.c.field("ListTitle", 54, 34, p.C, 30), 22).value = "To-Do";
  rule(p, 70);
  const auto rows = static_cast<std::size_t>(std::floor((p.H - 144) / 26));
  for (std::size_t n = 1; n <= rows; ++n) {
    const double R = 84 + 26.0 * static_cast<double>(n - 1);
    kind(p.c.field(numbered("Done", n), 54, R + 5, 13, 13), NewKind::CheckBox);
    p.c.field(numbered("Task", n), 76, R + 2, p.C - 22, 18);
    p.c.line(grey(0.8), 76, R + 22, p.W - 54, R + 22, 0.4);
  }
}

constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                      "July",    "August",   "September", "October", "November", "December"};

void draw_calendar(Page& p, std::int32_t year, std::uint32_t month) {
  const std::uint32_t m = std::clamp<std::uint32_t>(month, 1, 12);
  const double W = p.W, H = p.H;
  p.c.text(Font::HelveticaBold, kMonths[m - 1], kAccent, Align::Left, 36, 54, 28);
  p.c.text(Font::Helvetica, std::to_string(year), grey(0.45), Align::Right, W - 36, 54, 28);
  p.c.rect(kAccent, std::nullopt, 36, 74, W - 72, 18);
  const double D = (W - 72) / 7;
  constexpr std::array<std::string_view, 7> days = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  for (int k = 0; k < 7; ++k) p.c.text(Font::HelveticaBold, days[static_cast<std::size_t>(k)], kWhite, Align::Centre, 36 + D * (k + 0.5), 86.5, 9);
  static constexpr std::array<std::int64_t, 12> t = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // 64 bits: the sums overflow 32 at the year's extremes.
  const std::int64_t y = m < 3 ? std::int64_t{year} - 1 : std::int64_t{year};
  std::int64_t F = (y + y / 4 - y / 100 + y / 400 + t[m - 1] + 1) % 7;
  if (F < 0) F += 7;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const std::int64_t L = (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : m == 2 ? (leap ? 29 : 28) : 31;
  const std::int64_t Q = (F + L + 6) / 7;
  const double E = (H - 128) / static_cast<double>(Q);
  for (std::int64_t r = 0; r < Q; ++r)
    for (std::int64_t k = 0; k < 7; ++k) {
      const double x = 36 + D * static_cast<double>(k), top = 92 + E * static_cast<double>(r);
      const std::int64_t i = 7 * r + k;
      if (i < F || i >= F + L) {
        p.c.rect(grey(0.96), Stroke{grey(0.7), 0.5}, x, top, D, E);
        continue;
      }
      const std::int64_t d = i - F + 1;
      p.c.rect(std::nullopt, Stroke{grey(0.7), 0.5}, x, top, D, E);
      p.c.text(Font::HelveticaBold, std::to_string(d), kAccent, Align::Left, x + 5, top + 14, 11);
      multiline(p.c.field("Day" + std::to_string(d), x + 3, top + 18, D - 6, E - 21), 8);
    }
}

}  // namespace

bool draw(std::string_view id, Canvas& canvas, std::int32_t year, std::uint32_t month) {
  Page p{canvas, canvas.width(), canvas.height(), canvas.width() - 108};
  if (id == "letter") draw_letter(p);
  else if (id == "memo") draw_memo(p);
  else if (id == "fax") draw_fax(p);
  else if (id == "meeting") draw_meeting(p);
  else if (id == "invoice") draw_invoice(p);
  else if (id == "expenses") draw_expenses(p);
  else if (id == "resume") draw_resume(p);
  else if (id == "certificate") draw_certificate(p);
  else if (id == "ruled") draw_ruled(p);
  else if (id == "graph") draw_graph(p);
  else if (id == "todo") draw_todo(p);
  else if (id == "calendar") draw_calendar(p, year, month);
  else if (id == "dots") draw_dots(p);
  else return false;
  return true;
}

}  // namespace quorsel_core::gallery
