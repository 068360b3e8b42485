#pragma once
// Who may change or remove a document's security.

namespace quorsel_core::document {
class Document;
}

namespace tirven::protect {

// Not encrypted: changes are allowed (a certification can forbid them). Encrypted: the
// document was opened with its owner password, or its permissions allow every action. Being
// allowed to edit is not enough: that would let anyone strip the owner's restrictions.
bool may_change_security(const quorsel_core::document::Document& doc);

}  // namespace tirven::protect
