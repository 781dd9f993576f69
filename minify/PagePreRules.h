// Which elements of a page its own style sheets set to keep their white
// space, so that the page minifier leaves their content alone.
//
// The rule, chosen to err on the side of keeping bytes:
// - a declaration `white-space` or `white-space-collapse` whose value names
//   "pre" (pre, pre-wrap, pre-line, preserve...), "break-spaces" or a var()
//   counts as keeping white space;
// - an element keeps its content when its own `style` attribute holds such a
//   declaration, or when a rule of one of the page's <style> blocks (also
//   inside @media, @supports, @layer, @container) that holds one names the
//   element's tag, one of its classes or its id in the last compound of a
//   selector (`div.demo code` names `code`; `code.x` names `code` and `x`,
//   either is enough);
// - a last compound with attribute selectors (`div[class^='hl']`,
//   `[data-x]`, `[lang|=zh]`) names the element that carries all of them
//   (and its tag, when one is named); its classes, id and pseudo-classes
//   are not checked, values are compared with ASCII case ignored, and a
//   page value holding a character reference counts as matching;
//   an attribute selector it cannot read (`[ns|a]`) is left out of the test;
// - a rule whose last compound names none of these (`*`, `:hover`, an
//   escaped name, a nested rule) keeps the white space of the whole page.
// The same reading finds the elements whose box the sheets may change
// (TPreRules::Layout): a rule that sets `display` (but to block), `float`
// (but to none), `position` (but to static or relative), `white-space` or
// `content`, or an at-rule it does not know that holds such a rule (a
// keyframe may set display), names its subjects as above; a rule whose
// last compound names nothing, or that it cannot read, names the whole page.
// Style sheets the page links to are read by the caller, who knows where
// they are (TMinifyOptions::LinkedPreRules); these functions find them.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "minify/Charset.h"

namespace larkspan::minify {

// One attribute selector: [Name], or [Name Op= Value].
struct TAttrTest {
  std::string Name;   // lower case
  char Op = 0;        // 0 (present), '=', '^', '$', '*', '~' or '|'
  std::string Value;  // unquoted, lower case
};

// A last compound with attribute selectors.
struct TPreSubject {
  std::string Tag;  // lower case; empty for any element
  std::vector<TAttrTest> Tests;
};

// The elements a set of rules names.
struct TElementRules {
  std::unordered_set<std::string> Tags;  // lower case
  std::unordered_set<std::string> Classes;
  std::unordered_set<std::string> Ids;
  std::vector<TPreSubject> Subjects;
  bool WholePage = false;
};

// The elements whose white space is kept, and (Layout) those whose box may
// not be what their tag gives by default.
struct TPreRules : TElementRules {
  TElementRules Layout;
  // Those a rule sets `display` of, to any value (a script shown as a block).
  TElementRules Display;
};

// Adds every rule of From to Rules.
void AddPreRules(const TPreRules& From, TPreRules& Rules);

// Adds the rules of one style sheet's text to Rules, both kinds. Never
// fails: text it cannot read adds nothing, or WholePage when it might
// matter. An @import adds nothing: the caller reads what it names.
void CollectPreRules(std::string_view Css, TPreRules& Rules);

// True when Declarations (the text of a block or a style attribute) set
// white space to be kept.
bool DeclaresPre(std::string_view Declarations);

// True when Declarations set the box of the element beyond the values that
// leave a block-level element as it is (see above; `all`, an escape or a
// var() in such a declaration count as setting it).
bool DeclaresLayout(std::string_view Declarations);

// True when the start tag Tag ("<name ...>", raw bytes) of the element named
// Name (lower case) is kept by Rules or by its own style attribute.
bool KeepsWhiteSpace(std::string_view Tag, std::string_view Name, const TPreRules& Rules);

// True when the box of the element with the start tag Tag and the name Name
// may be set by Rules.Layout or by its own style attribute.
bool SetsLayout(std::string_view Tag, std::string_view Name, const TPreRules& Rules);

// True when an element no browser renders by default (a script) may be
// shown: SetsLayout, its own style attribute, or Rules.Display.
bool MayShow(std::string_view Tag, std::string_view Name, const TPreRules& Rules);

// The value of attribute Name (lower case) in the start tag Tag, without
// quotes; false when the tag has no such attribute.
bool TagAttribute(std::string_view Tag, std::string_view Name, std::string& Value);

// The href values (raw, as written) of the page's <link> elements whose rel
// names "stylesheet" (ASCII case ignored), in page order. Links inside
// comments or scripts count too: a sheet read needlessly only keeps white
// space.
std::vector<std::string> LinkedStyleSheets(std::string_view Page);

// The URLs (raw, without quotes or url()) of the @import rules of the style
// sheet Css in the code page Page; none when it cannot be tokenized.
std::vector<std::string> ImportedStyleSheets(std::string_view Css, TCodePage Page);

}  // namespace larkspan::minify
