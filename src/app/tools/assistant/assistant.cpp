#include "app/tools/assistant/assistant.h"

#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <utility>

#include "app/tools/assistant/prepare.h"
#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "core/annot/annot_edit.h"
#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace tirven::assistant {

namespace {

namespace qobj = quorsel_core::obj;

bool ai_blank(std::string_view s) { return quorsel_core::utf8::trim_white_space(s).empty(); }
std::string ai_trimmed(std::string_view s) { return std::string(quorsel_core::utf8::trim_white_space(s)); }

// What the window asked for this frame; carried out after it was drawn.
struct AiAsked {
  std::optional<std::pair<quorsel_ai::Task, std::vector<std::size_t>>> send;
  std::optional<std::pair<std::uint64_t, std::size_t>> go_to;  // tab, page
  std::optional<std::pair<std::string, std::size_t>> note;     // text, page
};

void ai_warning(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::warn_color());
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

void ai_error(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

// A page without a label (beyond the list, or empty) is captioned with its number.
std::string ai_label_of(const std::vector<std::string>& labels, std::size_t page) {
  return page < labels.size() && !labels[page].empty() ? labels[page] : std::to_string(page + 1);
}

std::vector<std::string> ai_all_labels(const tab::Tab& t) {
  std::vector<std::string> out(t.doc ? t.doc->page_count() : 0);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i < t.page_labels.size() ? t.page_labels[i] : std::string();
  return out;
}

void ai_settings_window(State& state) {
  if (!state.settings_dialog) return;
  SettingsDialog& d = *state.settings_dialog;
  ImGui::SetNextWindowSize({480, 0}, ImGuiCond_FirstUseEver);
  bool open = true;
  if (app_a11y::begin_action_window("AI Assistant Settings", &open)) {
    const bool off = !d.settings.provider;
    const bool claude = d.settings.provider && d.settings.provider->is_claude();
    const bool local = d.settings.provider && !d.settings.provider->is_claude();
    if (app_a11y::radio_button("Off", off) && !off) d.settings.provider.reset();
    if (app_a11y::radio_button("Claude (Anthropic API) \u2014 pages you choose are sent to Anthropic", claude) && !claude)
      d.settings.provider = quorsel_ai::ProviderConfig::default_claude();
    if (app_a11y::radio_button("A local model server (Ollama, LM Studio, llama.cpp) \u2014 stays on your network", local) && !local)
      d.settings.provider = quorsel_ai::ProviderConfig::default_local();
    if (!d.settings.provider) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      app_a11y::text_wrapped("The assistant is off; nothing is sent anywhere.");
      ImGui::PopStyleColor();
    } else if (auto* c = std::get_if<quorsel_ai::ProviderConfig::Claude>(&d.settings.provider->value)) {
      if (dialogs::begin_form("ai_claude")) {
        dialogs::form_row("Model:");
        app_a11y::input_text("##ai_model", &c->model);
        dialogs::form_row("API key:");
        const char* hint = std::getenv("ANTHROPIC_API_KEY") ? "from ANTHROPIC_API_KEY" : "sk-ant-\u2026";
        app_a11y::input_text_with_hint("##ai_key", hint, &d.key, ImGuiInputTextFlags_Password);
        app_a11y::name("API key");
        dialogs::end_form();
      }
      app_a11y::checkbox("Remember the key (kept in the system's credential store)", &d.remember);
    } else if (auto* l = std::get_if<quorsel_ai::ProviderConfig::Local>(&d.settings.provider->value)) {
      if (dialogs::begin_form("ai_local")) {
        dialogs::form_row("Server:");
        app_a11y::input_text("##ai_server", &l->base_url);
        dialogs::form_row("Model:");
        app_a11y::input_text("##ai_local_model", &l->model);
        dialogs::end_form();
      }
    }
    app_a11y::action_row();
    if (window_keys::default_button("OK")) {
      app_a11y::end_window();
      apply_settings(state, *state.keys);
      return;
    }
  }
  app_a11y::end_window();
  if (!open) state.settings_dialog.reset();
}

void ai_history(app::QuorselApp& app, State& state, AiAsked& asked) {
  const tab::Tab* active = app.active_tab();
  for (std::size_t i = 0; i < state.history.size(); ++i) {
    Entry& e = state.history[i];
    ImGui::PushID(static_cast<int>(i));
    app_a11y::text_wrapped(task_label(e.task) + " \u2014 " + e.pages_label + " of " + e.title);
    if (std::holds_alternative<Waiting>(e.result)) {
      app_a11y::text("Working\u2026");
    } else if (const auto* f = std::get_if<Failed>(&e.result)) {
      ai_error(f->message);
    } else {
      const auto& a = std::get<quorsel_ai::Answer>(e.result);
      bool stale = false;
      if (active && active->id == e.tab && active->generation != a.revision) {
        ai_warning("The document has changed since this answer.");
        stale = true;
      } else if (!active || active->id != e.tab) {
        ai_warning("This answer is about another document.");
        stale = true;
      }
      if (a.not_found) ai_warning("The document does not answer this.");
      app_a11y::text_wrapped(a.text);
      for (std::size_t k = 0; k < a.citations.size(); ++k) {
        const auto& c = a.citations[k];
        ImGui::PushID(static_cast<int>(k));
        const std::string caption = "p. " + ai_label_of(e.labels, c.page);
        if (app_a11y::button(caption.c_str())) asked.go_to = {e.tab, c.page};
        if (!c.text.empty()) app_a11y::tooltip(c.text);
        ImGui::PopID();
        ImGui::SameLine();
      }
      if (app_a11y::button("Copy") && app.clipboard) app.clipboard->set_text(a.text);
      if (!stale) {
        ImGui::SameLine();
        if (app_a11y::button("Add as Note")) {
          const std::size_t page = a.citations.empty() ? (active ? active->page : 0) : a.citations.front().page;
          asked.note = {a.text, page};
        }
        app_a11y::tooltip("Adds the answer as a comment on the first cited page");
      }
    }
    ImGui::Separator();
    ImGui::PopID();
  }
}

void ai_window(app::QuorselApp& app, State& state, AiAsked& asked) {
  ImGui::SetNextWindowSize({520, 560}, ImGuiCond_FirstUseEver);
  bool open = true;
  if (app_a11y::begin_window("AI Assistant", &open)) {
    const Settings s = settings(state, *state.keys);
    tab::Tab* t = app.active_tab();
    if (!s.provider) {
      app_a11y::text_wrapped(kOff);
      if (app_a11y::button("Set Up\u2026")) open_setup(state);
    } else if (!t || !t->doc) {
      app_a11y::text_wrapped(kNoDocument);
    } else {
      const std::size_t count = t->doc->page_count();
      if (!state.scope) state.scope = count < 31 ? Scope::WholeDocument : Scope::CurrentPage;
      ImGui::AlignTextToFramePadding();
      app_a11y::text("Use:");
      ImGui::SameLine();
      if (app_a11y::radio_button("Current page", state.scope == Scope::CurrentPage)) state.scope = Scope::CurrentPage;
      ImGui::SameLine();
      if (app_a11y::radio_button("Pages", state.scope == Scope::Pages)) state.scope = Scope::Pages;
      if (state.scope == Scope::Pages) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(80);
        app_a11y::input_text_with_hint("##ai_range", "1-3, 7", &state.range);
      }
      ImGui::SameLine();
      if (app_a11y::radio_button("Whole document", state.scope == Scope::WholeDocument)) state.scope = Scope::WholeDocument;
      std::expected<std::vector<std::size_t>, std::string> pages = std::vector<std::size_t>{};
      if (state.scope == Scope::CurrentPage) pages = std::vector<std::size_t>{t->page};
      else if (state.scope == Scope::Pages) pages = ext::parse_range(state.range, count);
      else {
        std::vector<std::size_t> all(count);
        std::iota(all.begin(), all.end(), std::size_t{0});
        pages = std::move(all);
      }
      const bool readable = pages.has_value();
      if (!readable) {
        ai_warning(pages.error());
      } else {
        std::string line = "Sends " + pages_label(*pages) + " of \u201c" + t->title + "\u201d (revision " +
                           std::to_string(t->generation) + ") to " + s.provider->destination();
        const auto* local = std::get_if<quorsel_ai::ProviderConfig::Local>(&s.provider->value);
        if (local && !local->base_url.starts_with("https://") &&
            !(quorsel_ai::is_plain_http(local->base_url) && quorsel_ai::is_loopback(local->base_url)))
          ai_warning("Nothing can be sent to " + quorsel_ai::host(local->base_url) +
                     ": a server on another computer needs an https address.");
        else
          app_a11y::text_wrapped(line + ".");
      }
      ImGui::SetNextItemWidth(360);
      const bool entered = app_a11y::input_text_with_hint("##ai_question", "Ask about the document", &state.question,
                                                           ImGuiInputTextFlags_EnterReturnsTrue);
      ImGui::SameLine();
      ImGui::BeginDisabled(!readable || ai_blank(state.question));
      const bool ask = app_a11y::button("Ask");
      ImGui::EndDisabled();
      if ((ask || entered) && readable && !ai_blank(state.question)) {
        asked.send = {quorsel_ai::Question{ai_trimmed(state.question)}, *pages};
        state.question.clear();
      }
      ImGui::BeginDisabled(!readable);
      if (app_a11y::button("Summarize") && readable) asked.send = {quorsel_ai::Summarize{}, *pages};
      ImGui::EndDisabled();
      ImGui::SameLine();
      if (state.language.empty()) state.language = "English";
      ImGui::SetNextItemWidth(90);
      app_a11y::input_text("##ai_language", &state.language);
      ImGui::SameLine();
      ImGui::BeginDisabled(!readable);
      if (app_a11y::button("Translate") && readable) asked.send = {quorsel_ai::Translate{state.language}, *pages};
      ImGui::EndDisabled();
      if (app_a11y::collapsing_header("Rewrite a passage")) {
        if (state.passage.empty() && t->text_sel) state.passage = tools::selection_text(*t, *t->text_sel);
        app_a11y::input_text_multiline("##ai_passage", &state.passage, {-FLT_MIN, ImGui::GetTextLineHeight() * 3 + 8});
        if (state.style.empty()) state.style = "clearer";
        app_a11y::text("Make it");
        ImGui::SameLine();
        if (app_a11y::begin_combo("##ai_style", state.style.c_str())) {
          for (const char* choice : {"clearer", "shorter", "more formal", "friendlier", "simpler"})
            if (app_a11y::selectable(choice, state.style == choice)) state.style = choice;
          app_a11y::end_combo();
        }
        ImGui::SameLine();
        ImGui::BeginDisabled(ai_blank(state.passage));
        if (app_a11y::button("Rewrite") && !ai_blank(state.passage))
          asked.send = {quorsel_ai::Rewrite{ai_trimmed(state.passage), state.style}, {}};
        ImGui::EndDisabled();
      }
      ImGui::Separator();
      if (app_a11y::begin_child("##ai_history")) ai_history(app, state, asked);
      app_a11y::end_child();
    }
  }
  app_a11y::end_window();
  if (!open) state.open = false;
}

// Results the jobs left since the last frame.
void ai_collect(State& state) {
  for (auto& e : state.history) {
    if (!e.slot || !std::holds_alternative<Waiting>(e.result)) continue;
    std::lock_guard lock(e.slot->mutex);
    if (e.slot->result) {
      e.result = std::move(*e.slot->result);
      e.slot.reset();
    }
  }
}

}  // namespace

std::string task_label(const quorsel_ai::Task& task) {
  if (const auto* q = std::get_if<quorsel_ai::Question>(&task)) return "Q: " + q->text;
  if (std::holds_alternative<quorsel_ai::Summarize>(task)) return "Summary";
  if (const auto* t = std::get_if<quorsel_ai::Translate>(&task)) return "Translation into " + t->language;
  return "Rewrite (" + std::get<quorsel_ai::Rewrite>(task).style + ")";
}

std::string pages_label(const std::vector<std::size_t>& pages) {
  if (pages.empty()) return "no pages";
  if (pages.size() == 1) return "page " + std::to_string(pages.front() + 1);
  for (std::size_t i = 1; i < pages.size(); ++i)
    if (pages[i] != pages[i - 1] + 1) return std::to_string(pages.size()) + " pages";
  return "pages " + std::to_string(pages.front() + 1) + "\u2013" + std::to_string(pages.back() + 1);
}

namespace {

bool open_assistant(app::QuorselApp& app) {
  ext::state<State>(app).open = true;
  return true;
}

bool open_assistant_settings(app::QuorselApp& app) {
  State& state = ext::state<State>(app);
  open_settings(state, *state.keys);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"ai.assistant", "Review", "AI Assistant…", "ai assistant ask question summarize translate rewrite claude chat", 0, open_assistant},
    {"ai.settings", "Review", "AI Assistant Settings…", "ai provider api key model local", 0, open_assistant_settings},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void send(app::QuorselApp& app, State& state, quorsel_ai::Task task, std::vector<std::size_t> pages) {
  const Settings s = settings(state, *state.keys);
  if (!s.provider) return;
  const std::optional<std::string> key = request_key(state);
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  if (!may_send(*t->doc)) {
    app.dialogs.error = std::string(kNoCopyMessage);
    return;
  }
  std::string title = t->title;
  if (t->path) title = quorsel_core::utf8::decode_lossy(t->path->filename().string());
  const std::vector<std::string> all = ai_all_labels(*t);
  Prepare what;
  what.title = title;
  what.pages = pages;
  for (std::size_t p : pages) what.labels.push_back(p < all.size() ? all[p] : std::string());
  what.task = task;
  what.revision = t->generation;
  what.send_pdf = s.provider->is_claude() && !std::holds_alternative<quorsel_ai::Rewrite>(task);
  Entry entry;
  entry.title = title;
  entry.pages_label = pages_label(pages);
  entry.labels = all;
  entry.task = task;
  entry.tab = t->id;
  entry.slot = std::make_shared<ResultSlot>();
  auto slot = entry.slot;
  state.history.push_back(std::move(entry));
  const tab::DocPtr doc = t->doc;
  app.jobs.spawn(nullptr, "AI: " + task_label(task),
                 [doc, what = std::move(what), provider = *s.provider, key, slot](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
                   const auto leave = [&](Result r) {
                     std::lock_guard lock(slot->mutex);
                     slot->result = std::move(r);
                   };
                   ctx.progress(0, 2, "Preparing the pages");
                   auto request = prepare_request(*doc, what);
                   if (!request) {
                     leave(Failed{request.error()});
                     return std::unexpected(request.error());
                   }
                   ctx.progress(1, 2, "Waiting for the answer");
                   auto answer = quorsel_ai::ask(provider, key, *request, ctx.cancel_flag.get());
                   if (!answer) {
                     const std::string message = answer.error().display();
                     leave(Failed{message});
                     return std::unexpected(message);
                   }
                   leave(std::move(*answer));
                   return {};
                 });
  app.jobs.window_open = false;
}

void add_note(app::QuorselApp& app, const std::string& text, std::size_t page) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  float h = 792;
  if (auto size = t->doc->page_size(page)) h = size->second;
  const std::string author = app.prefs.author;
  auto bytes = quorsel_core::edit::apply(*t->doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    qobj::Dict d;
    d.set("Subtype", qobj::Object::name("Text"));
    d.set("Rect", qobj::Object::rect({20, h - 44.0, 44, h - 20.0}));
    d.set("T", qobj::Object::string(quorsel_core::textstr::encode(author)));
    d.set("Subj", qobj::Object::string(quorsel_core::textstr::encode("AI assistant")));
    d.set("Contents", qobj::Object::string(quorsel_core::textstr::encode(text)));
    d.set("F", qobj::Object(std::int64_t{28}));
    d.set("Name", qobj::Object::name("Comment"));
    auto added = quorsel_core::edit::add_annotation(e, page, std::move(d));
    if (!added) return std::unexpected(added.error());
    return {};
  });
  if (!bytes) {
    app.dialogs.error = "Could not change the document: " + bytes.error().message();
    return;
  }
  if (auto installed = t->apply_edit(std::move(*bytes)); !installed)
    app.dialogs.error = "Could not change the document: " + installed.error().message();
}

void ask_for_test(app::QuorselApp& app, std::string_view base_url, std::string_view question) {
  State& state = ext::state<State>(app);
  (void)settings(state, *state.keys);
  state.settings->provider = quorsel_ai::ProviderConfig{quorsel_ai::ProviderConfig::Local{std::string(base_url), "test"}};
  state.open = true;
  const tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  std::vector<std::size_t> all(t->doc->page_count());
  std::iota(all.begin(), all.end(), std::size_t{0});
  send(app, state, quorsel_ai::Question{std::string(question)}, std::move(all));
}

void frame(app::QuorselApp& app) {
  State& state = ext::state<State>(app);
  ai_collect(state);
  ai_settings_window(state);
  if (!state.open) return;
  if (auto why = app.policy.reason("ai")) {
    state.open = false;
    app.dialogs.error = *why;
    return;
  }
  AiAsked asked;
  ai_window(app, state, asked);
  if (asked.send) send(app, state, std::move(asked.send->first), std::move(asked.send->second));
  if (asked.go_to) {
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
      if (app.tabs[i].id != asked.go_to->first) continue;
      app.active = i;
      app.tabs[i].nav_target = tab::NavTarget{asked.go_to->second, std::nullopt, std::nullopt};
      break;
    }
  }
  if (asked.note) add_note(app, asked.note->first, asked.note->second);
}

}  // namespace tirven::assistant
