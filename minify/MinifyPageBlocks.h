// White space between block-level elements, for the page minifier at the
// level smallest. A white-space run whose neighbours are both block-level
// boxes (two siblings, or a block's start or end and a block child) is
// never rendered while the parent is a block container with white space
// collapsed: such a run may go. What the page's style sheets do to an
// element is the caller's to judge (PagePreRules.h: SetsLayout); this
// class follows the page's tags.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace larkspan::minify {

// True for the elements a browser's default style makes block-level boxes
// (div, p, ul, li, dl, table and its parts, h1-h6, section, form, hr, pre,
// ...), html, head and body included; false for inline, inline-block,
// replaced, hidden-by-default and unknown elements (span, a, img, input,
// button, svg, details, legend, script, custom elements, ...).
bool IsBlockElement(std::string_view Name);

// True for the elements a browser's default style never renders in a
// page's body (script, style, link, meta): white space on both sides of one
// is one run to the layout.
bool IsHiddenElement(std::string_view Name);

// True when the tags in Body (the content of an element copied as it
// stands) open and close in order, so that the HTML parser leaves nothing
// of them open or pending after the element: every start tag of a
// non-void element meets its own end tag. Comments and the content of
// raw-text elements are stepped over.
bool BalancedTags(std::string_view Body);

// Follows the open elements of a page as its tags name them (the parser's
// implied closes are not modelled) and says where a white-space run between
// two tags may go. Errs on the side of keeping the run: nothing goes while
// an element that is not block-level by its tag is open (inside it the
// parser may move or rebuild elements), nor after an end tag closed a
// formatting element it did not name (the parser rebuilds that one at the
// next text), nor next to the frame (html, head; the page minifier
// handles that).
// Feed every tag of the page in order, names in lower case.
class TBlockSpaces {
 public:
  // The element's box as the page styles it is block-level: for a start
  // tag, IsBlockElement(Name) and neither its attributes (hidden, a table's
  // align, its style) nor the page's style sheets change that. ImpliedBody
  // says it of a <body> the page leaves out.
  void SetImpliedBody(bool Block) { ImpliedBody = Block; }
  void StartTag(std::string_view Name, bool Block, bool Void);
  // The start tag of an element that is never rendered (a script, style,
  // link or meta the page's style sheets leave alone, IsHiddenElement): it
  // neither stands beside a run nor parts two, so what stood left of it
  // still does after its end tag (after its tag for a void one).
  void HiddenStartTag(std::string_view Name, bool Void);
  void EndTag(std::string_view Name);
  // Whether the parser ignores the end tag of Name: nothing of the name is
  // open (the parser closes no more than the tags name), and it is not one
  // the parser makes an element of (p, br) or that ends the body.
  bool Ignores(std::string_view Name) const;
  // Whether the end tag of Name would close a hidden element.
  bool EndsHidden(std::string_view Name) const {
    return !Open.empty() && Open.back().Hidden && Open.back().Name == Name;
  }
  // After the start tag last fed, its content was copied as it stands;
  // Balanced: BalancedTags of that content.
  void KeptContent(bool Balanced) {
    if (!Balanced) Broken = true;
  }

  // Whether a white-space run right after the last tag fed may go when the
  // start tag of Name (Block as for StartTag) follows it at once; and when
  // the end tag of Name does (call before EndTag(Name)).
  bool DropBeforeStart(std::string_view Name, bool Block) const;
  bool DropBeforeEnd(std::string_view Name) const;
  // Whether the last tag fed can stand on the left of such a run at all.
  bool LeftIsBlock() const { return Left != TLeft::None; }

 private:
  struct TOpen {
    std::string Name;
    bool Block = false;     // as the page styles it
    bool BlockTag = false;  // IsBlockElement(Name)
    bool Hidden = false;    // fed by HiddenStartTag
    // For a hidden element: what stood left of its start tag.
    int SavedLeft = 0;
    std::string SavedName;
  };
  enum class TLeft { None, Start, End };

  std::vector<TOpen> Open;  // outermost first
  size_t NonBlock = 0;      // open elements that are not block-level by their tag
  size_t Tables = 0;        // open table elements
  size_t Forms = 0;         // open form elements
  bool Broken = false;      // the parser may rebuild elements the stack does not show
  bool ImpliedBody = true;
  TLeft Left = TLeft::None;
  std::string LeftName;  // the element of the last tag fed, when Left is not None

  // The parent of a run here is a block container, with every element
  // around it block-level by its tag.
  bool ParentIsBlock() const;
};

}  // namespace larkspan::minify
