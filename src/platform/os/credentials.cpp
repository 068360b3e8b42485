#include "platform/os/credentials.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>

namespace tirven::platform::os::credentials {

namespace {

// The schema and the attribute table of one call; both borrow the caller's strings.
class Query {
 public:
  Query(std::string_view schema, const Attributes& attributes, std::span<const std::string> names)
      : schema_name_(schema) {
    GHashTable* types = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& [name, value] : attributes)
      g_hash_table_insert(types, const_cast<char*>(name.c_str()), GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
    for (const std::string& name : names)
      g_hash_table_insert(types, const_cast<char*>(name.c_str()), GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
    schema_ = secret_schema_newv(schema_name_.c_str(), SECRET_SCHEMA_NONE, types);
    g_hash_table_unref(types);
    values_ = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& [name, value] : attributes)
      g_hash_table_insert(values_, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query() {
    g_hash_table_unref(values_);
    secret_schema_unref(schema_);
  }
  const SecretSchema* schema() const { return schema_; }
  GHashTable* values() const { return values_; }

 private:
  std::string schema_name_;
  SecretSchema* schema_ = nullptr;
  GHashTable* values_ = nullptr;
};

std::string take_error(GError* error, std::string_view fallback) {
  if (!error) return std::string(fallback);
  std::string text = error->message ? error->message : std::string(fallback);
  g_error_free(error);
  return text;
}

}  // namespace

std::expected<void, std::string> store(std::string_view schema, const Attributes& attributes,
                                       std::string_view label, std::span<const std::uint8_t> secret) {
  if (!g_utf8_validate(reinterpret_cast<const char*>(secret.data()), static_cast<gssize>(secret.size()), nullptr) ||
      std::find(secret.begin(), secret.end(), 0) != secret.end())
    return std::unexpected("the secret is not text");
  const Query q(schema, attributes, {});
  // libsecret takes the secret as a C string: a copy that is wiped at once.
  std::unique_ptr<char[]> text(new char[secret.size() + 1]);
  std::copy(secret.begin(), secret.end(), text.get());
  text[secret.size()] = '\0';
  const std::string label_text(label);
  GError* error = nullptr;
  const gboolean stored = secret_password_storev_sync(q.schema(), q.values(), SECRET_COLLECTION_DEFAULT,
                                                      label_text.c_str(), text.get(), nullptr, &error);
  secret_password_wipe(text.get());
  if (!stored || error) return std::unexpected(take_error(error, "the secret was not stored"));
  return {};
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> lookup(std::string_view schema,
                                                                            const Attributes& attributes) {
  const Query q(schema, attributes, {});
  GError* error = nullptr;
  gchar* found = secret_password_lookupv_sync(q.schema(), q.values(), nullptr, &error);
  if (error) {
    secret_password_free(found);
    return std::unexpected(take_error(error, "the secret could not be read"));
  }
  if (!found) return std::optional<std::vector<std::uint8_t>>{};
  const std::string_view view(found);
  std::vector<std::uint8_t> bytes(view.begin(), view.end());
  secret_password_free(found);  // wipes it
  return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

std::expected<void, std::string> remove(std::string_view schema, const Attributes& attributes) {
  const Query q(schema, attributes, {});
  GError* error = nullptr;
  secret_password_clearv_sync(q.schema(), q.values(), nullptr, &error);
  if (error) return std::unexpected(take_error(error, "the secret could not be removed"));
  return {};
}

std::expected<std::vector<Attributes>, std::string> search(std::string_view schema, const Attributes& attributes,
                                                           std::span<const std::string> attribute_names) {
  const Query q(schema, attributes, attribute_names);
  GError* error = nullptr;
  GList* items = secret_password_searchv_sync(q.schema(), q.values(), SECRET_SEARCH_ALL, nullptr, &error);
  if (error) {
    g_list_free_full(items, g_object_unref);
    return std::unexpected(take_error(error, "the secrets could not be listed"));
  }
  std::vector<Attributes> out;
  for (GList* i = items; i; i = i->next) {
    GHashTable* table = secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(i->data));
    Attributes row;
    GHashTableIter it;
    gpointer key = nullptr, value = nullptr;
    g_hash_table_iter_init(&it, table);
    while (g_hash_table_iter_next(&it, &key, &value)) {
      const std::string name(static_cast<const char*>(key));
      // The store's own bookkeeping attribute.
      if (name == "xdg:schema") continue;
      row.emplace_back(name, static_cast<const char*>(value));
    }
    std::sort(row.begin(), row.end());
    g_hash_table_unref(table);
    out.push_back(std::move(row));
  }
  g_list_free_full(items, g_object_unref);
  return out;
}

}  // namespace tirven::platform::os::credentials
