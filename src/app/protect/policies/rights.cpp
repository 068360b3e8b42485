#include "app/protect/policies/rights.h"

#include "core/document/document.h"
#include "core/document/security.h"

namespace tirven::protect {

bool may_change_security(const quorsel_core::document::Document& doc) {
  namespace document = quorsel_core::document;
  const document::SecurityInfo info = document::security(doc);
  if (!info.encrypted) return document::permissions(doc).modify;
  const document::Permissions& p = info.permissions;
  const bool everything = p.print && p.print_high && p.modify && p.assemble && p.copy && p.annotate &&
                          p.fill_forms && p.accessibility;
  return everything || document::opened_as_owner(doc);
}

}  // namespace tirven::protect
