#pragma once
// A small generated form and a scripted JavaScript host for the form-filling tests.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/forms/fill/form_fill.h"
#include "app/forms/scripts/js_host.h"
#include "core/document/crypt.h"
#include "core/forms/fields.h"
#include "core/write/save.h"
#include "fakes.h"
#include "forms/form_fixture.h"

namespace tirven::forms_rig {

namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;

// Answers each event with what `answer` says (by default: accept, value unchanged) and keeps
// every event it saw.
class FakeHost : public js_host::JsHost {
 public:
  struct Seen {
    quorsel_js::EventData event;
    std::string script;
    std::vector<quorsel_js::FieldData> fields;
  };
  std::vector<Seen> seen;
  std::function<quorsel_js::Outcome(const quorsel_js::EventData&, const std::string&,
                                    const std::vector<quorsel_js::FieldData>&)>
      answer;
  int applied = 0;

  quorsel_js::Outcome field_event(tab::Tab&, const std::vector<quorsel_js::FieldData>& fields,
                                  const quorsel_js::EventData& event, const std::string& script) override {
    seen.push_back({event, script, fields});
    if (answer) return answer(event, script, fields);
    quorsel_js::Outcome o;
    o.value = event.value;
    o.change = event.change;
    return o;
  }
  void apply(tab::Tab&, const quorsel_js::Outcome&) override { ++applied; }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Seen& s : seen) out.push_back(s.event.name + ":" + s.event.target_name);
    return out;
  }
};

inline obj::Dict js_action(std::string_view script) {
  return obj::Dict::typed("Action").with("S", obj::Object::name("JavaScript")).with("JS", obj::Object::string(script));
}

struct FieldPlan {
  std::string name_;
  std::string ft_ = "Tx";
  obj::Rect rect_{10, 10, 110, 30};
  std::int64_t ff_ = 0;
  std::vector<std::pair<std::string, std::string>> aa_;  // (key, script): K F V C on the field
  std::vector<std::string> options_;
  std::optional<std::string> on_state_;  // check boxes: /AP /N holds it and Off
  std::size_t page_ = 0;
  std::optional<std::string> da_;

  FieldPlan& ft(std::string v) { ft_ = std::move(v); return *this; }
  FieldPlan& rect(obj::Rect v) { rect_ = v; return *this; }
  FieldPlan& ff(std::int64_t v) { ff_ = v; return *this; }
  FieldPlan& aa(std::vector<std::pair<std::string, std::string>> v) { aa_ = std::move(v); return *this; }
  FieldPlan& options(std::vector<std::string> v) { options_ = std::move(v); return *this; }
  FieldPlan& on_state(std::string v) { on_state_ = std::move(v); return *this; }
  FieldPlan& page(std::size_t v) { page_ = v; return *this; }
  FieldPlan& da(std::string v) { da_ = std::move(v); return *this; }
};
inline FieldPlan make_field(std::string name) {
  FieldPlan s;
  s.name_ = std::move(name);
  return s;
}

// A form of the given fields, each one merged field-widget; `co` lists field names for /CO;
// `catalog` gives further catalog entries, each added as its own object.
inline std::vector<std::uint8_t> form_bytes(const std::vector<FieldPlan>& specs, const std::vector<std::string>& co = {},
                                            std::size_t pages = 1, const std::vector<std::pair<std::string, obj::Object>>& catalog = {}) {
  fixture::FormFixture f(pages);
  for (const auto& [key, value] : catalog) f.catalog.set(key, obj::Object(f.add(value)));
  std::map<std::string, obj::ObjRef> refs;
  for (const FieldPlan& s : specs) {
    obj::Dict d = fixture::FormFixture::widget(s.rect_)
                      .with("FT", obj::Object::name(s.ft_))
                      .with("T", obj::Object::string(s.name_))
                      .with("P", obj::Object(fixture::FormFixture::page_ref(s.page_)));
    if (s.ff_) d.set("Ff", obj::Object(s.ff_));
    if (s.da_) d.set("DA", obj::Object::string(*s.da_));
    if (!s.aa_.empty()) {
      obj::Dict aa;
      for (const auto& [k, js] : s.aa_) aa.set(k, obj::Object(js_action(js)));
      d.set("AA", obj::Object(std::move(aa)));
    }
    if (!s.options_.empty()) {
      obj::Array opt;
      for (const auto& o : s.options_) opt.emplace_back(obj::Object::string(o));
      d.set("Opt", obj::Object(std::move(opt)));
    }
    if (s.on_state_) {
      obj::Dict n;
      const auto appearance = [&] {
        return obj::Object(f.add(obj::Object(obj::Stream{
            obj::Dict::typed("XObject").with("Subtype", obj::Object::name("Form")).with("BBox", obj::Object::rect({0, 0, 20, 20})),
            {}})));
      };
      n.set(*s.on_state_, appearance());
      n.set("Off", appearance());
      d.set("AP", obj::Object(obj::Dict{}.with("N", obj::Object(std::move(n)))));
      d.set("V", obj::Object::name("Off"));
      d.set("AS", obj::Object::name("Off"));
    }
    const obj::ObjRef r = f.add_widget(std::move(d), s.page_);
    f.top(r);
    refs[s.name_] = r;
  }
  if (!co.empty()) {
    obj::Array order;
    for (const auto& n : co) order.emplace_back(refs.at(n));
    f.form.set("CO", obj::Object(std::move(order)));
  }
  f.form.set("DA", obj::Object::string("/Helv 0 Tf 0 g"));
  return f.finish().bytes();
}

// The form's bytes encrypted so that filling is forbidden (bits 6 and 9 clear).
inline std::vector<std::uint8_t> no_filling(const std::vector<std::uint8_t>& bytes) {
  auto doc = quorsel_core::document::Document::from_bytes(bytes);
  if (!doc) return {};
  const auto p = static_cast<std::int32_t>(0xFFFFFEDCu);
  namespace crypt = quorsel_core::crypt;
  auto out = quorsel_core::save::protect(*doc, crypt::bytes_view(""), crypt::bytes_view("owner"), p);
  return out ? std::vector<std::uint8_t>(out->begin(), out->end()) : std::vector<std::uint8_t>{};
}

struct FormApp : fakes::AppHarness {
  FakeHost host;
  explicit FormApp(const std::vector<std::uint8_t>& bytes, bool scripts = false) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc);
    if (doc) app.tabs.emplace_back(std::move(*doc), app.prefs);
    app.active = 0;
    if (scripts) app.js_host = &host;
  }
  tab::Tab& tab() { return app.tabs.at(0); }
  std::vector<quorsel_core::forms::Field> fields() { return quorsel_core::forms::fields(*tab().doc); }
  const quorsel_core::forms::Field& field(std::string_view name) {
    static std::vector<quorsel_core::forms::Field> kept;
    kept = fields();
    const auto* f = fixture::find(kept, name);
    EXPECT_NE(f, nullptr) << name;
    static const quorsel_core::forms::Field none;
    return f ? *f : none;
  }
  quorsel_core::forms::FieldValue value(std::string_view name) { return field(name).value; }
};

}  // namespace tirven::forms_rig
