#include "app/automation/automation.h"

#include <GLFW/glfw3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "app/automation/automation_text.h"
#include "app/document/tabs/app.h"
#include "app/sign/seals/seal.h"
#include "app/sign/trust_lists/trustlists.h"
#include "core/forms/fields.h"
#include "app/shell/remote/remote.h"
#include "app/shell/style/glyph_watch.h"
#include "share/cloud/words.h"
#include "share/util/task.h"
#include "core/syntax/utf8.h"

namespace tirven::automation {

// ---- text helpers shared by the automation files

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::pair<std::string_view, std::string_view> split_first(std::string_view s, char sep) {
  const auto at = s.find(sep);
  if (at == std::string_view::npos) return {s, {}};
  return {s.substr(0, at), s.substr(at + 1)};
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string in_quotes(std::string_view text) {
  std::string r = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      case '\0': r += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          r += buf;
        } else {
          r += static_cast<char>(c);
        }
    }
  }
  return r + "\"";
}

namespace {

// ---- script lines

// The numbers of a line: every white-space separated piece that reads as a float.
std::vector<float> numbers(std::string_view arg) {
  std::vector<float> out;
  std::size_t i = 0;
  while (i < arg.size()) {
    while (i < arg.size() && std::isspace(static_cast<unsigned char>(arg[i]))) ++i;
    std::size_t j = i;
    while (j < arg.size() && !std::isspace(static_cast<unsigned char>(arg[j]))) ++j;
    std::string_view piece = arg.substr(i, j - i);
    i = j;
    if (piece.empty()) continue;
    // A leading "+" is allowed once; from_chars does not take it.
    if (piece.size() > 1 && piece.front() == '+' && piece[1] != '-' && piece[1] != '+')
      piece.remove_prefix(1);
    float v = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    if (ec == std::errc() && end == piece.data() + piece.size()) out.push_back(v);
  }
  return out;
}

// Fraction dropped, negative and not-a-number give 0, too large saturates.
std::uint32_t frames_of(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

std::optional<Step> parse_key(std::string_view arg) {
  arg = trim(arg);
  std::vector<std::string_view> pieces;
  while (true) {
    const auto at = arg.find('+');
    if (at == std::string_view::npos) {
      pieces.push_back(arg);
      break;
    }
    pieces.push_back(arg.substr(0, at));
    arg.remove_prefix(at + 1);
  }
  Key key;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (pieces[i] == "shift") key.mods.shift = true;
    else if (pieces[i] == "ctrl") key.mods.ctrl = true;
    else if (pieces[i] == "alt") key.mods.alt = true;
    else if (pieces[i] == "cmd") key.mods.command = true;
  }
  std::string name(pieces.back());
  auto code = key_by_name(name);
  if (!code && !name.empty() && name[0] >= 'a' && name[0] <= 'z') {
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    code = key_by_name(name);
  }
  if (!code) return std::nullopt;
  key.key = *code;
  return key;
}

// The window layer's key names (its own table, since the toolkit has none), so that a script
// names keys the same way everywhere.
constexpr std::array<std::pair<std::string_view, int>, 17> kNamedKeys{{
    {"ArrowDown", GLFW_KEY_DOWN},     {"ArrowLeft", GLFW_KEY_LEFT},
    {"ArrowRight", GLFW_KEY_RIGHT},   {"ArrowUp", GLFW_KEY_UP},
    {"Escape", GLFW_KEY_ESCAPE},      {"Tab", GLFW_KEY_TAB},
    {"Backspace", GLFW_KEY_BACKSPACE}, {"Enter", GLFW_KEY_ENTER},
    {"Space", GLFW_KEY_SPACE},        {"Insert", GLFW_KEY_INSERT},
    {"Delete", GLFW_KEY_DELETE},      {"Home", GLFW_KEY_HOME},
    {"End", GLFW_KEY_END},            {"PageUp", GLFW_KEY_PAGE_UP},
    {"PageDown", GLFW_KEY_PAGE_DOWN}, {"Minus", GLFW_KEY_MINUS},
    {"PlusEquals", GLFW_KEY_EQUAL},
}};

}  // namespace

std::optional<int> key_by_name(std::string_view name) {
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return GLFW_KEY_A + (name[0] - 'A');
  if (name.size() == 4 && name.substr(0, 3) == "Num" && name[3] >= '0' && name[3] <= '9')
    return GLFW_KEY_0 + (name[3] - '0');
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    if (auto n = parse_unsigned(name.substr(1)); n && *n >= 1 && *n <= 20 && name[1] >= '1' && name[1] <= '9')
      return GLFW_KEY_F1 + static_cast<int>(*n - 1);
  }
  for (const auto& [n, code] : kNamedKeys)
    if (n == name) return code;
  return std::nullopt;
}

std::optional<Step> parse_line(std::string_view line) {
  const auto space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  const std::string_view arg = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
  const std::string_view trimmed = trim(arg);

  auto click = [&](Button button, std::uint8_t count, Modifiers mods) -> std::optional<Step> {
    const auto n = numbers(arg);
    if (n.size() < 2) return std::nullopt;
    return Click{{n[0], n[1]}, button, count, mods};
  };
  auto split_space = [](std::string_view s) -> std::pair<std::string_view, std::string_view> {
    return split_first(s, ' ');
  };

  if (word == "wait") {
    const auto n = numbers(arg);
    return Wait{n.empty() ? 10u : frames_of(n[0])};
  }
  if (word == "cmd") return Cmd{std::string(trimmed)};
  if (word == "click") return click(Button::Primary, 1, {});
  if (word == "dclick") return click(Button::Primary, 2, {});
  if (word == "tclick") return click(Button::Primary, 3, {});
  if (word == "rclick") return click(Button::Secondary, 1, {});
  if (word == "shiftclick") return click(Button::Primary, 1, Modifiers{.shift = true});
  if (word == "drag") {
    const auto n = numbers(arg);
    if (n.size() < 4) return std::nullopt;
    return Drag{{n[0], n[1]}, {n[2], n[3]}};
  }
  if (word == "scroll") {
    const auto n = numbers(arg);
    if (n.size() < 3) return std::nullopt;
    return Scroll{{n[0], n[1]}, n[2]};
  }
  if (word == "key") return parse_key(arg);
  if (word == "type") return Type{std::string(arg)};
  if (word == "screenshot") return Screenshot{std::filesystem::path(std::string(trimmed))};
  if (word == "log") return Log{std::string(arg)};
  if (word == "append") {
    const auto [path, text] = split_space(trimmed);
    return Append{std::filesystem::path(std::string(path)), std::string(text)};
  }
  if (word == "assert-status") return AssertStatus{std::string(trimmed)};
  if (word == "assert-page" || word == "assert-pages") {
    const auto n = parse_unsigned(trimmed);
    if (!n) return std::nullopt;
    if (word == "assert-page") return AssertPage{*n};
    return AssertPages{*n};
  }
  if (word == "assert-find") {
    const auto [first, rest] = split_space(trimmed);
    const auto n = parse_unsigned(first);
    if (!n) return std::nullopt;
    AssertFind step{*n, std::nullopt, 0};
    if (!rest.empty()) {
      const auto k = parse_unsigned(trim(rest));
      if (!k) return std::nullopt;
      step.current = *k;
    }
    return step;
  }
  if (word == "assert-tab") return AssertTab{std::string(trimmed)};
  if (word == "assert-glyphs") return trimmed.empty() ? std::optional<Step>(AssertGlyphs{}) : std::nullopt;
  if (word == "assert-shaped") return trimmed.empty() ? std::nullopt : std::optional<Step>(AssertShaped{std::string(trimmed)});
  if (word == "assert-measured") return trimmed.empty() ? std::nullopt : std::optional<Step>(AssertMeasured{std::string(trimmed)});
  if (word == "assert-safety") return AssertSafety{std::string(trimmed), std::nullopt};
  if (word == "assert-file") return AssertFile{std::filesystem::path(std::string(trimmed))};
  if (word == "wait-file") {
    if (trimmed.empty()) return std::nullopt;
    return WaitFile{std::filesystem::path(std::string(trimmed)), 0};
  }
  if (word == "assert-field") {
    const auto [name, value] = split_space(trimmed);
    return AssertField{std::string(name), std::string(value)};
  }
  if (word == "frame-bound" || word == "freeze" || word == "assert-slowest-frame") {
    const auto [number, rest] = split_space(trimmed);
    const bool while_jobs = word == "frame-bound" && trim(rest) == "jobs";
    if (!trim(rest).empty() && !while_jobs) return std::nullopt;
    const auto ms = parse_unsigned(number);
    if (!ms || *ms > 3'600'000 || (word != "freeze" && *ms == 0)) return std::nullopt;
    const std::chrono::milliseconds length(static_cast<std::int64_t>(*ms));
    if (word == "freeze") return Freeze{length};
    if (word == "assert-slowest-frame") return AssertSlowestFrame{length};
    return FrameBound{length, while_jobs};
  }
  if (word == "crash") return Crash{};
  if (word == "quit") return Quit{};
  return std::nullopt;
}

namespace {

std::string fmt_float(float v) {
  // Whole numbers keep one decimal, as a debug rendering of a float does.
  std::ostringstream s;
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15f) {
    s.precision(1);
    s << std::fixed << v;
  } else {
    s << v;
  }
  return s.str();
}

std::string fmt_pos(Pos p) { return "(" + fmt_float(p.x) + ", " + fmt_float(p.y) + ")"; }

std::string fmt_mods(Modifiers m) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string("Modifiers { alt: ") + b(m.alt) + ", ctrl: " + b(m.ctrl) + ", shift: " + b(m.shift) +
         ", mac_cmd: " + b(m.mac_cmd) + ", command: " + b(m.command) + " }";
}

std::string key_name(int code) {
  if (code >= GLFW_KEY_A && code <= GLFW_KEY_Z) return std::string(1, static_cast<char>('A' + code - GLFW_KEY_A));
  if (code >= GLFW_KEY_0 && code <= GLFW_KEY_9) return "Num" + std::to_string(code - GLFW_KEY_0);
  if (code >= GLFW_KEY_F1 && code <= GLFW_KEY_F20) return "F" + std::to_string(code - GLFW_KEY_F1 + 1);
  for (const auto& [n, c] : kNamedKeys)
    if (c == code) return std::string(n);
  return std::to_string(code);
}

}  // namespace

std::string describe(const Step& step) {
  struct V {
    std::string operator()(const Wait& s) { return "Wait(" + std::to_string(s.frames) + ")"; }
    // A seal-signing step carries the ID's password.
    std::string operator()(const Cmd& s) {
      // So does a cloud account word.
      const std::string_view text = s.text;
      if (text.starts_with("share:"))
        return "Cmd(" + in_quotes("share:" + quorsel_share::cloud::redact_word(text.substr(6))) + ")";
      return "Cmd(" + in_quotes(sign::seal::masked(s.text)) + ")";
    }
    std::string operator()(const Click& s) {
      return "Click { pos: " + fmt_pos(s.pos) + ", button: " +
             (s.button == Button::Primary ? "Primary" : "Secondary") +
             ", count: " + std::to_string(s.count) + ", modifiers: " + fmt_mods(s.mods) + " }";
    }
    std::string operator()(const Drag& s) { return "Drag { from: " + fmt_pos(s.from) + ", to: " + fmt_pos(s.to) + " }"; }
    std::string operator()(const Scroll& s) {
      return "Scroll { pos: " + fmt_pos(s.pos) + ", dy: " + fmt_float(s.dy) + " }";
    }
    std::string operator()(const Key& s) {
      return "Key { key: " + key_name(s.key) + ", modifiers: " + fmt_mods(s.mods) + " }";
    }
    std::string operator()(const Type& s) { return "Type(" + in_quotes(s.text) + ")"; }
    std::string operator()(const Screenshot& s) { return "Screenshot(" + in_quotes(s.path.string()) + ")"; }
    std::string operator()(const AssertStatus& s) { return "AssertStatus(" + in_quotes(s.text) + ")"; }
    std::string operator()(const AssertField& s) {
      return "AssertField(" + in_quotes(s.name) + ", " + in_quotes(s.value) + ")";
    }
    std::string operator()(const AssertPage& s) { return "AssertPage(" + std::to_string(s.page) + ")"; }
    std::string operator()(const AssertGlyphs&) { return "AssertGlyphs"; }
    std::string operator()(const AssertShaped& s) { return "AssertShaped(" + in_quotes(s.text) + ")"; }
    std::string operator()(const AssertMeasured& s) { return "AssertMeasured(" + in_quotes(s.text) + ")"; }
    std::string operator()(const AssertTab& s) { return "AssertTab(" + in_quotes(s.text) + ")"; }
    std::string operator()(const Log& s) { return "Log(" + in_quotes(s.text) + ")"; }
    std::string operator()(const AssertSafety& s) { return "AssertSafety(" + in_quotes(s.word) + ")"; }
    std::string operator()(const AssertPages& s) { return "AssertPages(" + std::to_string(s.pages) + ")"; }
    std::string operator()(const AssertFind& s) {
      return "AssertFind(" + std::to_string(s.hits) + (s.current ? ", " + std::to_string(*s.current) : "") + ")";
    }
    std::string operator()(const AssertFile& s) { return "AssertFile(" + in_quotes(s.path.string()) + ")"; }
    std::string operator()(const WaitFile& s) { return "WaitFile(" + in_quotes(s.path.string()) + ")"; }
    std::string operator()(const Append& s) {
      return "Append(" + in_quotes(s.path.string()) + ", " + in_quotes(s.text) + ")";
    }
    std::string operator()(const FrameBound& s) {
      return "FrameBound(" + std::to_string(s.bound.count()) + " ms" + (s.while_jobs ? ", while jobs run)" : ")");
    }
    std::string operator()(const Freeze& s) { return "Freeze(" + std::to_string(s.length.count()) + " ms)"; }
    std::string operator()(const AssertSlowestFrame& s) {
      return "AssertSlowestFrame(" + std::to_string(s.bound.count()) + " ms)";
    }
    std::string operator()(const Crash&) { return "Crash"; }
    std::string operator()(const Quit&) { return "Quit"; }
  };
  return std::visit(V{}, step);
}

// ---- output

Writer standard_writer() {
  return [](Stream stream, const std::string& line) {
    std::FILE* f = stream == Stream::Out ? stdout : stderr;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
  };
}

void Host::end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// ---- reading scripts

namespace {

bool valid_utf8(std::string_view s) { return quorsel_core::utf8::is_valid(s); }

}  // namespace

Automation Automation::parse(std::string_view script, Writer writer) {
  Automation a;
  a.write = std::move(writer);
  std::size_t number = 0;
  std::size_t start = 0;
  while (true) {
    ++number;
    const auto lf = script.find('\n', start);
    std::string_view line = script.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const auto hash = line.find(" #"); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (!line.empty() && line.front() != '#') {
      if (auto step = parse_line(line))
        a.steps.push_back(std::move(*step));
      else
        a.fail("automation: ASSERT FAILED: line " + std::to_string(number) + ": cannot parse " + in_quotes(line));
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return a;
}

std::optional<Automation> Automation::from_env() {
  const char* name = std::getenv("QUORSEL_SCRIPT");
  if (!name) return std::nullopt;
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  const std::string script = text.str();
  if (!valid_utf8(script)) return std::nullopt;
  Automation a = parse(script);
  // The job-frame benchmark holds every script it runs to its bound this way.
  if (const char* bound = std::getenv("QUORSEL_SCRIPT_JOB_FRAME_BOUND"))
    if (const auto ms = parse_unsigned(bound); ms && *ms > 0 && *ms <= 3'600'000)
      a.job_frame_bound = std::chrono::milliseconds(static_cast<std::int64_t>(*ms));
  return a;
}

// ---- the runner

void Automation::raw_input(Host& host) {
  if (pending.empty()) return;
  host.inject(pending.front());
  pending.pop_front();
}

void Automation::step(Host& host, app::QuorselApp& app) {
  // Quitting waits for neither the full fonts nor a file still being checked, as the window's
  // own quit does not.
  const bool quitting = !steps.empty() && std::holds_alternative<Quit>(steps.front());
  // No frames are asked for meanwhile: the script's clock (a status message's life, say)
  // stands still until the fonts are in place, which itself brings the next frame.
  if (host.fonts_pending() && !quitting) return;
  host.request_frame();
  if (!pending.empty()) return;
  {
    std::lock_guard lock(shot->mutex);
    if (shot->state == Shot::Requested) return;
    if (shot->state == Shot::Taken) shot->state = Shot::None;
  }
  // A script that only quits does not wait for the first frames to settle either; a quit after
  // other steps still lets their frames come (they are what the frame bound judges).
  if (delay > 0 && !(quitting && last_step.empty())) {
    --delay;
    return;
  }
  // A file being read and checked opens in a later frame: the next step waits for its tab.
  if (app.opens_pending() && !quitting) return;
  // So does a save being written, a quit too: the steps after it see the saved file and its
  // status, and a script's quit ends the process at once.
  if (app.any_saving()) return;
  if (steps.empty()) return;
  Step next = std::move(steps.front());
  steps.pop_front();
  // Typed text may be a password: the trace gives its length only.
  const auto* typed = std::get_if<Type>(&next);
  last_step = typed ? "Type(" + std::to_string(typed->text.size()) + " bytes)" : describe(next);
  if (std::getenv("QUORSEL_SCRIPT_VERBOSE")) write(Stream::Err, "automation step: " + last_step);
  run(next, host, app);
}

void Automation::frame_ended(FrameTime time, const app::QuorselApp& app) {
  if (!frames_held) {
    frames_held = app.active_tab() != nullptr;
    return;
  }
  const auto took = time.judged();
  const std::string during = last_step.empty() ? std::string("the settling wait") : last_step;
  if (took > slowest) {
    slowest = took;
    slowest_during = during;
  }
  const bool jobs_running = app.jobs.any_unfinished();
  if (jobs_running) slowest_in_jobs = std::max(slowest_in_jobs, took);
  const auto bound = jobs_running && job_frame_bound ? *job_frame_bound : frame_bound;
  if (took <= bound) return;
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  std::string running;
  for (const auto& job : app.jobs.jobs) {
    if (job.state().finished()) continue;
    running += running.empty() ? " (jobs running: " : ", ";
    running += in_quotes(job.title);
  }
  if (!running.empty()) running += ")";
  const auto judged_ms = duration_cast<milliseconds>(took).count();
  const auto wall_ms = duration_cast<milliseconds>(time.wall).count();
  const std::string wall = wall_ms != judged_ms ? "; " + std::to_string(wall_ms) + " ms by the wall clock" : "";
  fail("automation: ASSERT FAILED: a frame took " + std::to_string(judged_ms) + " ms, over the bound of " +
       std::to_string(bound.count()) + " ms, after the step " + during + running + wall);
}

namespace {

bool names_png(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

// The document area's rectangle; None before the area has been drawn.
std::string fmt_view(const geom::Rect& r) {
  if (r.width() <= 0 || r.height() <= 0) return "None";
  return "Some(Rect { min: " + fmt_pos({r.x0, r.y0}) + ", max: " + fmt_pos({r.x1, r.y1}) + " })";
}

std::string fmt_selection(const std::optional<tab::TextSel>& sel) {
  if (!sel) return "None";
  auto end = [](const tab::TextEnd& e) {
    return "TextEnd { page: " + std::to_string(e.page) + ", index: " + std::to_string(e.index) + " }";
  };
  return "Some(TextSel { anchor: " + end(sel->anchor) + ", head: " + end(sel->head) + " })";
}

// Where the current page was laid out in the last frame, and at what scale, so that a script
// can tell which part of it was in view; nothing when it was not laid out.
std::string current_page_on_screen(const app::QuorselApp& app, const tab::Tab& t) {
  for (const auto& xf : app.visible_pages)
    if (xf.page == t.page) return " page_rect=" + fmt_view(xf.rect) + " page_scale=" + fmt_float(xf.scale);
  return {};
}

std::string state_line(const app::QuorselApp& app, const tab::Tab& t) {
  static constexpr const char* kModes[] = {"Custom", "FitPage", "FitWidth", "FitHeight", "FitVisible", "ActualSize"};
  static constexpr const char* kLayouts[] = {"SinglePage", "SingleContinuous", "TwoPage", "TwoContinuous"};
  char zoom[32];
  std::snprintf(zoom, sizeof zoom, "%.3f", static_cast<double>(t.zoom));
  return std::string("automation: state page=") + std::to_string(t.page) + " zoom=" + zoom +
         " mode=" + kModes[static_cast<int>(t.zoom_mode)] + " scroll=" +
         fmt_pos({t.scroll.first, t.scroll.second}) + " view=" + fmt_view(app.doc_area) + " layout=" +
         kLayouts[static_cast<int>(t.layout)] + " version=" + std::to_string(t.generation) +
         " annots_p=" + std::to_string(t.doc->page_count()) + " selection=" + fmt_selection(t.text_sel) +
         current_page_on_screen(app, t);
}

}  // namespace

bool Automation::jobs_unsettled(const app::QuorselApp& app) {
  return app.jobs.any_unsettled() || quorsel_share::task::BUSY.load() > 0;
}

void Automation::run(const Step& step, Host& host, app::QuorselApp& app) {
  if (auto* s = std::get_if<Wait>(&step)) {
    delay = s->frames;
  } else if (auto* s = std::get_if<Cmd>(&step)) {
    run_cmd(s->text, host, app);
  } else if (auto* s = std::get_if<Click>(&step)) {
    pending.push_back({input::PointerMoved{s->pos}, input::ModifiersChanged{s->mods}});
    for (int i = 0; i < s->count; ++i) {
      pending.push_back({input::PointerButton{s->pos, s->button, true, s->mods}});
      pending.push_back({input::PointerButton{s->pos, s->button, false, s->mods}});
    }
    pending.push_back({input::ModifiersChanged{}});
    delay = 3;
  } else if (auto* s = std::get_if<Drag>(&step)) {
    pending.push_back({input::PointerMoved{s->from}});
    pending.push_back({input::PointerButton{s->from, Button::Primary, true, {}}});
    for (int i = 1; i <= 12; ++i) {
      const float f = static_cast<float>(i) / 12.0f;
      pending.push_back({input::PointerMoved{{s->from.x + (s->to.x - s->from.x) * f,
                                              s->from.y + (s->to.y - s->from.y) * f}}});
    }
    pending.push_back({input::PointerButton{s->to, Button::Primary, false, {}}});
    delay = 3;
  } else if (auto* s = std::get_if<Scroll>(&step)) {
    pending.push_back({input::PointerMoved{s->pos}});
    pending.push_back({input::Wheel{0, s->dy, {}}});
    delay = 10;
  } else if (auto* s = std::get_if<Key>(&step)) {
    pending.push_back({input::Key{s->key, true, false, s->mods}});
    pending.push_back({input::Key{s->key, false, false, s->mods}});
    delay = 3;
  } else if (auto* s = std::get_if<Type>(&step)) {
    pending.push_back({input::Text{s->text}});
    delay = 2;
  } else if (auto* s = std::get_if<Screenshot>(&step)) {
    // PNG is the one image format written; any other extension fails as a write would.
    if (!names_png(s->path)) {
      write(Stream::Err, "automation: screenshot failed: cannot write images of type \u201C" +
                             s->path.extension().string() + "\u201D");
      return;
    }
    {
      std::lock_guard lock(shot->mutex);
      shot->state = Shot::Requested;
    }
    host.screenshot(s->path, [path = s->path, shared = shot, writer = write](std::expected<ShotSize, std::string> size) {
      if (size)
        writer(Stream::Out, "automation: screenshot " + path.string() + " (" + std::to_string(size->width) + "x" +
                                std::to_string(size->height) + ")");
      else
        writer(Stream::Err, "automation: screenshot failed: " + size.error());
      std::lock_guard lock(shared->mutex);
      shared->state = Shot::Taken;
    });
  } else if (auto* s = std::get_if<Log>(&step)) {
    if (trim(s->text) == "state") {
      if (const auto* t = app.active_tab()) out(state_line(app, *t));
    } else {
      out("automation: " + s->text);
    }
  } else if (auto* s = std::get_if<Append>(&step)) {
    // An existing file only: appending never creates one.
    std::string error;
    const int fd = ::open(s->path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
      error = std::generic_category().message(errno);
    } else {
      std::string_view rest = s->text;
      while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          error = std::generic_category().message(n < 0 ? errno : EIO);
          break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      if (::close(fd) != 0 && error.empty()) error = std::generic_category().message(errno);
    }
    if (!error.empty()) fail("automation: ASSERT FAILED: could not append to " + s->path.string() + ": " + error);
  } else if (auto* s = std::get_if<AssertStatus>(&step)) {
    // What the line says, or said last when it has timed out since.
    const std::string status = app.visible_status().value_or(app.status.faded.value_or(""));
    if (status.find(s->text) == std::string::npos && s->waited < kJobWaitFrames && jobs_unsettled(app)) {
      AssertStatus again = *s;
      ++again.waited;
      steps.push_front(again);
      return;
    }
    if (status.find(s->text) != std::string::npos)
      out("automation: status ok: " + status);
    else
      fail("automation: ASSERT FAILED: status " + in_quotes(status) + " lacks " + in_quotes(s->text));
  } else if (auto* s = std::get_if<AssertField>(&step)) {
    std::optional<std::string> actual;
    if (const auto* t = app.active_tab(); t && t->doc) {
      for (const auto& f : quorsel_core::forms::fields(*t->doc)) {
        if (f.name != s->name) continue;
        actual = f.value.as_text();
        break;
      }
    }
    if (actual && *actual == s->value)
      out("automation: field ok: " + in_quotes(s->name) + " = " + in_quotes(s->value));
    else
      fail("automation: ASSERT FAILED: field " + s->name + " is " +
           (actual ? "Some(" + in_quotes(*actual) + ")" : std::string("None")) + ", expected " + in_quotes(s->value));
  } else if (std::holds_alternative<AssertGlyphs>(step)) {
    const auto& missing = style::glyph_watch::drawn_missing();
    if (missing.empty())
      out("automation: glyphs ok");
    else
      fail("automation: ASSERT FAILED: the frame drew " + std::to_string(missing.size()) +
           " character(s) with the replacement glyph: " + style::glyph_watch::describe(missing));
  } else if (auto* s = std::get_if<AssertShaped>(&step)) {
    if (const std::string fault = style::glyph_watch::shaped_fault(s->text); fault.empty())
      out("automation: shaped ok: " + in_quotes(s->text));
    else
      fail("automation: ASSERT FAILED: " + in_quotes(s->text) + " " + fault);
  } else if (auto* s = std::get_if<AssertMeasured>(&step)) {
    if (const std::string fault = style::glyph_watch::measured_fault(s->text); fault.empty())
      out("automation: measured ok: " + in_quotes(s->text));
    else
      fail("automation: ASSERT FAILED: " + in_quotes(s->text) + " " + fault);
  } else if (auto* s = std::get_if<AssertPage>(&step)) {
    const auto* t = app.active_tab();
    if (t && t->page + 1 == s->page)
      out("automation: page ok: " + std::to_string(s->page));
    else
      fail("automation: ASSERT FAILED: page is " + (t ? "Some(" + std::to_string(t->page + 1) + ")" : std::string("None")) +
           ", expected " + std::to_string(s->page));
  } else if (auto* s = std::get_if<AssertPages>(&step)) {
    const auto* t = app.active_tab();
    if (t && t->doc->page_count() == s->pages)
      out("automation: pages ok: " + std::to_string(s->pages));
    else
      fail("automation: ASSERT FAILED: active document has " +
           (t ? "Some(" + std::to_string(t->doc->page_count()) + ")" : std::string("None")) + " pages, expected " +
           std::to_string(s->pages));
  } else if (auto* s = std::get_if<AssertFind>(&step)) {
    const auto& find = app.find;
    if (find.running && s->waited < kFindWaitFrames) {
      AssertFind again = *s;
      ++again.waited;
      steps.push_front(again);
      return;
    }
    const std::uint64_t k = find.current ? *find.current + 1 : 0;
    const bool ok = !find.running && find.hits.size() == s->hits && (!s->current || *s->current == k);
    const std::string got = std::to_string(find.hits.size()) + " hits, current " + std::to_string(k) +
                            (find.running ? ", still searching" : "");
    if (ok)
      out("automation: find ok: " + got);
    else
      fail("automation: ASSERT FAILED: find has " + got + ", expected " + std::to_string(s->hits) +
           (s->current ? " hits, current " + std::to_string(*s->current) : " hits"));
  } else if (auto* s = std::get_if<AssertTab>(&step)) {
    const auto* t = app.active_tab();
    const std::string title = t ? t->title : "";
    if (title.find(s->text) != std::string::npos)
      out("automation: tab ok: " + title);
    else
      fail("automation: ASSERT FAILED: active tab is " + in_quotes(title) + ", expected " + in_quotes(s->text));
  } else if (auto* s = std::get_if<AssertSafety>(&step)) {
    const auto now = std::chrono::steady_clock::now();
    if (!safety_state(app, s->word) && (!s->since || now - *s->since < safety_wait)) {
      AssertSafety again = *s;
      if (!again.since) again.since = now;
      steps.push_front(again);
      return;
    }
    if (safety_state(app, s->word))
      out("automation: safety ok: " + s->word);
    else
      fail("automation: ASSERT FAILED: safety state is not " + in_quotes(s->word));
  } else if (auto* s = std::get_if<AssertFile>(&step)) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(s->path, ec);
    if (!ec && size > 0)
      out("automation: file ok: " + s->path.string());
    else
      fail("automation: ASSERT FAILED: " + s->path.string() + " is missing or empty");
  } else if (auto* s = std::get_if<WaitFile>(&step)) {
    std::error_code ec;
    const bool there = std::filesystem::exists(std::filesystem::symlink_status(s->path, ec));
    if (there) {
      out("automation: file ok: " + s->path.string());
    } else if (s->waited < kFileWaitFrames) {
      WaitFile again = *s;
      ++again.waited;
      steps.push_front(again);
      // An idle window draws a frame in a millisecond or two.
      std::this_thread::sleep_for(file_wait_pace);
    } else {
      fail("automation: ASSERT FAILED: " + s->path.string() + " did not appear within " +
           std::to_string(kFileWaitFrames) + " frames");
    }
  } else if (auto* s = std::get_if<FrameBound>(&step)) {
    if (s->while_jobs)
      job_frame_bound = s->bound;
    else
      frame_bound = s->bound;
  } else if (auto* s = std::get_if<Freeze>(&step)) {
    std::this_thread::sleep_for(s->length);
  } else if (auto* s = std::get_if<AssertSlowestFrame>(&step)) {
    const auto slowest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(slowest);
    // With no document shown no frame was measured: passing then would judge nothing.
    if (!frames_held)
      fail("automation: ASSERT FAILED: no frame was measured (no document was shown)");
    else if (slowest > s->bound)
      fail("automation: ASSERT FAILED: the slowest frame took " + std::to_string(slowest_ms.count()) +
           " ms, over the " + std::to_string(s->bound.count()) + " ms the script allows, after the step " +
           slowest_during);
    else
      out("automation: slowest frame ok: " + std::to_string(slowest_ms.count()) + " ms, within " +
          std::to_string(s->bound.count()) + " ms");
  } else if (std::holds_alternative<Crash>(step)) {
    out("automation: simulated crash");
    host.end_process(70);
  } else if (std::holds_alternative<Quit>(step)) {
    if (frames_held) {
      const auto ms = [](std::chrono::steady_clock::duration d) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
      };
      out("automation: slowest frame " + ms(slowest) + " ms, after the step " + slowest_during +
          "; while jobs ran " + ms(slowest_in_jobs) + " ms");
    }
    out(std::string("automation: done (") + (failed ? "with failures" : "ok") + ")");
    // The process ends here without the usual exit path, which waits for the trust lists'
    // writer: what the steps stored is on disk first (a bound on a hang).
    (void)sign::trustlists::wait_written(std::chrono::seconds(20));
    remote::cleanup();
    // The recorded speech's temporary folder goes with its speaker.
    app.read_aloud.stop();
    app.read_aloud.speaker = std::make_shared<readaloud::RecordingSpeaker>(std::nullopt);
    host.end_process(failed ? 1 : 0);
  }
}

}  // namespace tirven::automation
