#pragma once
// A small well-formedness check for the iXML documents the provenance tests build: an optional XML
// declaration, one root element, elements properly nested with matching names, attributes quoted,
// and no '<' or '&' in text or attribute values.

#include <string>

namespace provtest {

// Empty when the document is well-formed, else what is wrong.
std::string CheckXmlWellFormed(const std::string& document);

}  // namespace provtest
