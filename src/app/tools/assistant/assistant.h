#pragma once
// The AI assistant: the window in which the user picks pages of the active document and asks
// about them, the history of requests with their answers and page citations, and the settings
// window. Requests run as background jobs over the shared document; results come back through
// a slot each entry owns. UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/ai.h"
#include "app/tools/assistant/keys.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::assistant {

inline constexpr char kOff[] =
    "The assistant is off. Choose Claude or a local model server to use it; nothing is sent until you do.";
inline constexpr char kNoDocument[] = "Open a document to ask about it.";

enum class Scope : std::uint8_t { CurrentPage = 0, Pages = 1, WholeDocument = 2 };

struct Waiting {};
struct Failed {
  std::string message;
};
using Result = std::variant<Waiting, Failed, quorsel_ai::Answer>;

// Where a job leaves its result for the UI thread.
struct ResultSlot {
  std::mutex mutex;
  std::optional<Result> result;
};

struct Entry {
  std::string title;
  std::string pages_label;
  std::vector<std::string> labels;
  Result result = Waiting{};
  quorsel_ai::Task task;
  std::uint64_t tab = 0;
  std::shared_ptr<ResultSlot> slot;
};

struct State : KeyState {
  bool open = false;
  std::optional<Scope> scope;
  std::string range;
  std::string question;
  std::string language = "English";
  std::string style = "clearer";
  std::string passage;
  std::vector<Entry> history;
  // The store for remembered keys; the Secret Service unless a test put its own.
  std::shared_ptr<KeyStore> keys = std::make_shared<SecretServiceKeyStore>();
};

std::string task_label(const quorsel_ai::Task& task);
// Sorted 0-based indices: "no pages", "page 3", "pages 3–5", "2 pages".
std::string pages_label(const std::vector<std::size_t>& pages);

void frame(app::QuorselApp& app);

// Starts one request about `pages` of the active tab.
void send(app::QuorselApp& app, State& state, quorsel_ai::Task task, std::vector<std::size_t> pages);
// Adds the answer of history entry `index` as a note on `page` of the active tab.
void add_note(app::QuorselApp& app, const std::string& text, std::size_t page);
// The script word "ai-ask:ADDRESS|QUESTION": a local test server in memory only, the whole
// document, the window open.
void ask_for_test(app::QuorselApp& app, std::string_view base_url, std::string_view question);

}  // namespace tirven::assistant
