#include "minify/MinifyPageBlocks.h"

#include <unordered_set>

#include "platform/Text.h"

namespace larkspan::minify {

namespace {

bool IsOneOf(std::string_view Name, std::initializer_list<std::string_view> Names) {
  for (std::string_view N : Names)
    if (Name == N) return true;
  return false;
}

// The formatting elements: the parser keeps them in a list and rebuilds one
// that an end tag closed without naming it.
bool IsFormatting(std::string_view Name) {
  return IsOneOf(Name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                        "strong", "tt", "u"});
}

// Where a table part stands: the table 0, its row groups, caption and
// column group 1, rows and columns 2, cells 3; -1 for any other element.
int TableLevel(std::string_view Name) {
  if (Name == "table") return 0;
  if (IsOneOf(Name, {"caption", "colgroup", "thead", "tbody", "tfoot"})) return 1;
  if (Name == "tr" || Name == "col") return 2;
  if (Name == "td" || Name == "th") return 3;
  return -1;
}

bool IsHeading(std::string_view Name) {
  return Name.size() == 2 && Name[0] == 'h' && Name[1] >= '1' && Name[1] <= '6';
}

// Whether the start tag of Next, right after the start tag of Open, closes
// Open (the run between them would be all Open holds).
bool Closes(std::string_view Next, std::string_view Open) {
  if (Open == "p") return true;  // every block-level start tag ends a p
  if (IsHeading(Next) && IsHeading(Open)) return true;
  if (Next == "li") return IsOneOf(Open, {"li", "div", "address"});
  if (Next == "dd" || Next == "dt") return IsOneOf(Open, {"dd", "dt", "div", "address"});
  const int N = TableLevel(Next), O = TableLevel(Open);
  if (N == 0) return IsOneOf(Open, {"table", "thead", "tbody", "tfoot", "tr", "colgroup"});
  if (N < 0 || O < 0) return false;
  if (Open == "colgroup") return Next != "col";
  if (Open == "caption") return true;
  return O > 0 && N <= O;
}

bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f'; }
bool IsAlpha(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

bool IsVoid(std::string_view Name) {
  return IsOneOf(
      Name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
             "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

bool IsRawText(std::string_view Name) {
  return IsOneOf(Name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                        "noframes", "noscript", "plaintext"});
}

}  // namespace

bool IsBlockElement(std::string_view Name) {
  static const std::unordered_set<std::string_view> Blocks = {
      "html",   "head",   "body",   "address", "article", "aside",    "blockquote", "center",
      "dir",    "div",    "dl",     "dt",      "dd",      "fieldset", "figcaption", "figure",
      "footer", "form",   "h1",     "h2",      "h3",      "h4",       "h5",         "h6",
      "header", "hgroup", "hr",     "li",      "main",    "menu",     "nav",        "ol",
      "p",      "pre",    "search", "section", "ul",      "table",    "caption",    "colgroup",
      "col",    "thead",  "tbody",  "tfoot",   "tr",      "td",       "th"};
  return Blocks.count(Name) != 0;
}

bool IsHiddenElement(std::string_view Name) {
  return IsOneOf(Name, {"script", "style", "link", "meta"});
}

bool BalancedTags(std::string_view Body) {
  std::vector<std::string> Open;
  const size_t N = Body.size();
  size_t I = Body.find('<');
  while (I != std::string_view::npos && I + 1 < N) {
    if (Body.compare(I, 4, "<!--") == 0) {
      const size_t E = Body.find("-->", I + 4);
      if (E == std::string_view::npos) return false;
      I = Body.find('<', E + 3);
      continue;
    }
    const bool End = Body[I + 1] == '/';
    size_t J = I + (End ? 2 : 1);
    if (J >= N || !IsAlpha(Body[J])) {
      I = Body.find('<', I + 1);
      continue;
    }
    std::string Name;
    while (J < N && !IsSpace(Body[J]) && Body[J] != '>' && Body[J] != '/')
      Name += LoCaseAscii(Body[J++]);
    // The tag's end: the first '>' outside quoted values.
    char Quote = 0;
    for (; J < N && (Quote || Body[J] != '>'); ++J) {
      if (Quote) {
        if (Body[J] == Quote) Quote = 0;
      } else if ((Body[J] == '"' || Body[J] == '\'') && Body[J - 1] == '=') {
        Quote = Body[J];
      }
    }
    if (J >= N) return false;
    if (End) {
      if (Open.empty() || Open.back() != Name) return false;
      Open.pop_back();
    } else if (IsRawText(Name)) {
      // Its content up to its own end tag is text.
      size_t K = J;
      for (;;) {
        K = Body.find("</", K + 1);
        if (K == std::string_view::npos) return false;
        size_t M = 0;
        while (M < Name.size() && K + 2 + M < N && LoCaseAscii(Body[K + 2 + M]) == Name[M]) ++M;
        if (M == Name.size()) break;
      }
      J = Body.find('>', K);
      if (J == std::string_view::npos) return false;
    } else if (!IsVoid(Name)) {
      Open.push_back(std::move(Name));
    }
    I = Body.find('<', J + 1);
  }
  return Open.empty();
}

void TBlockSpaces::StartTag(std::string_view Name, bool Block, bool Void) {
  // A form in a table is closed at once; a nested form's tag is dropped.
  if (Name == "form" && (Tables > 0 || Forms > 0)) Block = false;
  LeftName = Name;
  if (Void) {
    Left = Block ? TLeft::End : TLeft::None;  // a whole sibling, as an hr is
    return;
  }
  Left = Block && Name != "html" && Name != "head" ? TLeft::Start : TLeft::None;
  if (Open.size() >= 1024) {
    Broken = true;  // deeper than followed
    return;
  }
  TOpen E;
  E.Name = Name;
  E.Block = Block;
  E.BlockTag = IsBlockElement(Name);
  if (!E.BlockTag) ++NonBlock;
  if (Name == "table") ++Tables;
  if (Name == "form") ++Forms;
  Open.push_back(std::move(E));
}

void TBlockSpaces::HiddenStartTag(std::string_view Name, bool Void) {
  if (Void) return;
  if (Open.size() >= 1024) {
    Broken = true;
    Left = TLeft::None;
    return;
  }
  TOpen E{std::string(Name), false, false, true, int(Left), LeftName};
  ++NonBlock;
  Open.push_back(std::move(E));
  Left = TLeft::None;
}

void TBlockSpaces::EndTag(std::string_view Name) {
  if (EndsHidden(Name)) {
    Left = TLeft(Open.back().SavedLeft);
    LeftName = Open.back().SavedName;
    --NonBlock;
    Open.pop_back();
    return;
  }
  if (Ignores(Name)) return;
  Left = TLeft::None;
  size_t At = Open.size();
  while (At > 0 && Open[At - 1].Name != Name) --At;
  if (At == 0) return;  // a stray end tag
  const bool Clean = At == Open.size();
  // Cells and captions clear the parser's list of formatting elements.
  const bool Clears = Name == "td" || Name == "th" || Name == "caption";
  for (size_t I = At - 1; I < Open.size(); ++I) {
    const TOpen& E = Open[I];
    if (I >= At && !Clears && IsFormatting(E.Name)) Broken = true;
    if (!E.BlockTag) --NonBlock;
    if (E.Name == "table") --Tables;
    if (E.Name == "form") --Forms;
  }
  const bool Block = Open[At - 1].Block;
  Open.resize(At - 1);
  if (Clean && Block && Name != "html" && Name != "head" && Name != "body") {
    Left = TLeft::End;
    LeftName = Name;
  }
}

bool TBlockSpaces::Ignores(std::string_view Name) const {
  if (IsOneOf(Name, {"p", "br", "body", "html", "head"})) return false;
  for (const TOpen& E : Open)
    if (E.Name == Name) return false;
  return Open.size() < 1024 && !Broken;
}

bool TBlockSpaces::ParentIsBlock() const {
  if (Broken || NonBlock > 0) return false;
  if (Open.empty() || Open.back().Name == "html" || Open.back().Name == "head") return ImpliedBody;
  return Open.back().Block;
}

bool TBlockSpaces::DropBeforeStart(std::string_view Name, bool Block) const {
  if (Left == TLeft::None || !Block || !ParentIsBlock()) return false;
  if (Name == "html" || Name == "head" || Name == "body") return false;
  if (Name == "form" && (Tables > 0 || Forms > 0)) return false;
  // A table part outside a table is a tag the parser drops.
  if (TableLevel(Name) > 0) {
    const std::string_view Parent = Open.empty() ? std::string_view() : Open.back().Name;
    if (TableLevel(Parent) < 0 || TableLevel(Parent) == 3 || Parent == "caption") return false;
  }
  return Left == TLeft::End || !Closes(Name, LeftName);
}

bool TBlockSpaces::DropBeforeEnd(std::string_view Name) const {
  return Left == TLeft::End && !Open.empty() && Open.back().Name == Name && ParentIsBlock();
}

}  // namespace larkspan::minify
