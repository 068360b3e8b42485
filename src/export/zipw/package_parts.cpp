#include "export/zipw/package_parts.h"

#include "export/zipw/esc.h"

namespace quorsel_export::zipw {

std::string package_rels(std::string_view main_part) {
  constexpr std::string_view rel_base = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::string x(kPartDecl);
  x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  x += "<Relationship Id=\"rId1\" Type=\"";
  x += rel_base;
  x += "officeDocument\" Target=\"";
  x += esc(main_part);
  x += "\"/>"
       "<Relationship Id=\"rId2\" "
       "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
       "Target=\"docProps/core.xml\"/>"
       "<Relationship Id=\"rId3\" Type=\"";
  x += rel_base;
  x += "extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
  return x;
}

std::string core_props(std::string_view title) {
  std::string x(kPartDecl);
  x += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>";
  x += esc(title);
  x += "</dc:title></cp:coreProperties>";
  return x;
}

std::string app_props() {
  std::string x(kPartDecl);
  x += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
       "<Application>Quorsel Export</Application></Properties>";
  return x;
}

}  // namespace quorsel_export::zipw
