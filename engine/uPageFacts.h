// What a run learns of a site's text file that a later run can take instead
// of reading the file through again: whether the reference rewriting changes
// a page (and the digest of the text it then minifies), the references to
// left-out duplicates the text holds, and the style sheets a page links to.
// Kept in the cache of results under the file's path, the digest of its
// bytes and the run's duplicates (FactsKey), so an edited file, a moved
// site or another set of duplicates finds nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/uRefCheck.h"

namespace larkspan {

struct TPageFacts {
  // The rewriting changes the page; TextDigest is then that of the new text.
  bool Rewritten = false;
  // SHA-256 (hexadecimal) of the text that is minified or copied.
  std::string TextDigest;
  // TLinkedSheets::LinkedByPage of that text (pages only).
  std::vector<std::string> LinkedSheets;
  // TRefCheck::Hits of that text, by the duplicates' index (none without
  // duplicates).
  std::vector<TRefHit> Hits;
};

// Facts as bytes, and back. DecodeFacts is false for anything EncodeFacts
// did not make (it never throws).
std::string EncodeFacts(const TPageFacts& Facts);
bool DecodeFacts(std::string_view Bytes, TPageFacts& Facts);

}  // namespace larkspan
