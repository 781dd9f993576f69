// White space between block-level elements at the level smallest: where it
// goes, and every case where a browser could render it.
#include "minify/MinifyPageBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "minify/Minify.h"
#include "minify/PagePreRules.h"

namespace larkspan::minify {
namespace {

std::string Smallest(std::string_view In, const TMinifyOptions& Base = {}) {
  TMinifyOptions O = Base;
  O.CompressCss = O.CompressJs = true;
  O.PreservePhp = O.PreserveServerScript = true;
  O.Level = TMinifyLevel::Smallest;
  const TMinifyResult R = MinifyPage(In, TCodePage::Gbk, O);
  EXPECT_TRUE(R.Ok) << In;
  EXPECT_EQ(MinifyPage(R.Output, TCodePage::Gbk, O).Output, R.Output) << "not stable: " << In;
  return R.Output;
}

TEST(MinifyPageBlocksTest, RunsBetweenBlockLevelElementsGo) {
  struct Case {
    const char* In;
    const char* Out;
  } Cases[] = {
      {"<div>a</div>\n<div>b</div>", "<div>a</div><div>b</div>"},
      // End tags the parser does without follow.
      {"<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>", "<ul><li>a<li>b</ul>"},
      {"<p>a</p>\n<p>b</p>\n<h2>c</h2>", "<p>a<p>b<h2>c</h2>"},
      {"<div>\n<p>a</p>\n</div>", "<div><p>a</div>"},
      {"<table>\n<tr>\n<td>a</td>\n<td>b</td>\n</tr>\n</table>", "<table><tr><td>a<td>b</table>"},
      {"<table>\n<colgroup>\n<col>\n</colgroup>\n<tbody>\n<tr><th>a</th></tr>\n</tbody>\n</table>",
       "<table><colgroup><col><tbody><tr><th>a</table>"},
      {"<dl>\n<dt>a</dt>\n<dd>b</dd>\n</dl>", "<dl><dt>a<dd>b</dl>"},
      {"<body>\n<div>a</div>\n</body>\n</html>", "<body><div>a</div>"},
      {"<td>\n<div>a</div>\n</td>", "<td><div>a</div></td>"},
      {"<hr>\n<p>a</p>", "<hr><p>a</p>"},
      {"<section>\n<pre>a  b</pre>\n<form>\n<fieldset>x</fieldset>\n</form>\n</section>",
       "<section><pre>a  b</pre><form><fieldset>x</fieldset></form></section>"},
      // A removed comment between two runs: one run, and it goes. Runs on
      // both sides of what is never rendered (a script, a kept comment) are
      // one to the layout.
      {"<div>a</div>\n<!-- x -->\n<div>b</div>", "<div>a</div><div>b</div>"},
      {"<div>a</div>\n<script>x()</script>\n<div>b</div>",
       "<div>a</div><script>x()</script><div>b</div>"},
      {"<div>a</div>\n<!--[if IE]><p>x</p><![endif]-->\n<style>p{color:red}</style> <div>b</div>",
       "<div>a</div><!--[if IE]><p>x</p><![endif]--><style>p{color:red}</style><div>b</div>"},
      {"<body><ul><li>a</li>\n</ul>\n<meta name=a content=b>\n</body>",
       "<body><ul><li>a</ul><meta name=a content=b>"},
      // An end tag the parser ignores stands in no run's way.
      {"<div>a</div>\n</span>\n<div>b</div>", "<div>a</div></span><div>b</div>"},
      {"<table>\n</tr><tr><td>a</table>", "<table><tr><td>a</table>"},
      // Rules that leave the boxes block-level.
      {"<style>div{display:block;position:relative;float:none}</style>\n"
       "<div>a</div>\n<div>b</div>",
       "<style>div{display:block;position:relative;float:none}</style>\n<div>a</div><div>b</div>"},
      // Text bytes stay, a GBK trail byte 0x5C included.
      {"<div>\x81\x5C \x81\x5C</div>\n<div>\xD4\x53</div>",
       "<div>\x81\x5C \x81\x5C</div><div>\xD4\x53</div>"},
  };
  for (const Case& C : Cases) EXPECT_EQ(Smallest(C.In), C.Out) << C.In;
}

TEST(MinifyPageBlocksTest, RunsABrowserMayRenderStay) {
  const char* Cases[] = {
      // An inline, replaced or unknown neighbour, or text.
      "<div>a</div>\n<span>b</span>",
      "<span>a</span>\n<div>b</div>",
      "<div>a</div>\n<img src=x>",
      "<div>a</div>\n<x-card>b</x-card>",
      "<div>a</div>\n<button>b</button>",
      // The run is all an element holds (:empty tells it apart), or the next
      // tag closes the element the run is in.
      "<div>\n</div>",
      "<ul><li>\n<li>b</ul>",
      "<div><p>\n<div>b</div></div>",
      "<table><tr><td>\n<td>b</table>",
      // A parent that is not block-level by its tag.
      "<span><div>a</div>\n<div>b</div></span>",
      "<a href=x><div>a</div>\n<div>b</div></a>",
      // Style sheets, style attributes and attributes that change the box.
      "<style>li{display:inline}</style><ul><li>a</li>\n<li>b</li></ul>",
      "<style>.x{display:inline-block}</style><div class=x>a</div>\n<div>b</div>",
      "<style>.x{display:inline-block}</style><div>a</div>\n<div class=\"y x\">b</div>",
      "<style>#n{float:left}</style><div id=n>a</div>\n<div>b</div>",
      "<style>[data-x]{position:absolute}</style><div data-x>a</div>\n<div>b</div>",
      "<style>div::before{content:'x'}</style><div>\n<p>a</p></div>",
      "<style>@media print{p{display:none}}</style><p>a</p>\n<p>b</p>",
      "<style>*{display:inline}</style><div>a</div>\n<div>b</div>",
      "<style>@keyframes k{from{display:none}}</style><div>a</div>\n<div>b</div>",
      "<style>@import 'more.css';</style><div>a</div>\n<div>b</div>",
      "<div style=\"display:inline\">a</div>\n<div>b</div>",
      "<div>a</div>\n<div style=\"float: right\">b</div>",
      "<div hidden>a</div>\n<div>b</div>",
      "<table align=left><tr><td>a</td></tr></table>\n<p>b</p>",
      // White space that is kept.
      "<pre><div>a</div>\n<div>b</div></pre>",
      "<div style=\"white-space:pre-wrap\"><div>a</div>\n<div>b</div></div>",
      "<style>.c{white-space:pre-line}</style><div class=c>a</div>\n<div>b</div>",
      // A style sheet nobody read.
      "<link rel=stylesheet href=s.css><div>a</div>\n<div>b</div>",
      // The parser would rebuild a formatting element the tags left open.
      "<div><b>a</div>\n<div>b</div>",
      "<div><b>a</div><div>b</div>\n<div>c</div>",
      "<pre><b>a</pre>\n<div>b</div>",
      // A table part outside a table is dropped by the parser; a form in a
      // table is closed at once.
      "<div>a</div>\n<td>b",
      "<table><tr><td><form>\n<div>a</div></form></table>",
      // What is never rendered does not make a run droppable.
      "<span>a</span>\n<script>x()</script>\n<div>b</div>",
      "<div>a</div>\n<script>x()</script>\n<span>b</span>",
      "<div>a</div>\nx<script>x()</script>\n<div>b</div>",
      "<div>a</div>\n<script style=\"display:block\">x()</script>\n<div>b</div>",
      "<style>script{display:block}</style><div>a</div>\n<script>x()</script>\n<div>b</div>",
  };
  for (const char* In : Cases) {
    TMinifyOptions Safe;
    Safe.CompressCss = Safe.CompressJs = true;
    Safe.PreservePhp = Safe.PreserveServerScript = true;
    Safe.Level = TMinifyLevel::Safe;
    const std::string Out = Smallest(In);
    // Every run of the page stays where it stood at safe.
    size_t Runs = 0, Kept = 0;
    const std::string AtSafe = MinifyPage(In, TCodePage::Gbk, Safe).Output;
    for (char C : AtSafe) Runs += C == '\n';
    for (char C : Out) Kept += C == '\n';
    EXPECT_EQ(Kept, Runs) << In << " -> " << Out;
  }
}

TEST(MinifyPageBlocksTest, LinkedSheetsAndWhatTheCallerCouldNotReadCount) {
  const char* In = "<link rel=stylesheet href=s.css><ul>\n<li>a</li>\n<li>b</li>\n</ul>";
  TMinifyOptions O;
  O.LinkedPreRules = [](std::string_view, TPreRules& Rules) {
    CollectPreRules("ul{margin:0}", Rules);
  };
  EXPECT_EQ(Smallest(In, O), "<link rel=stylesheet href=s.css><ul><li>a<li>b</ul>");
  O.LinkedPreRules = [](std::string_view, TPreRules& Rules) {
    CollectPreRules(".nav li{display:inline}", Rules);
  };
  EXPECT_EQ(Smallest(In, O), "<link rel=stylesheet href=s.css><ul>\n<li>a</li>\n<li>b</li>\n</ul>");
  O.LinkedPreRules = [](std::string_view, TPreRules& Rules) { Rules.Layout.WholePage = true; };
  EXPECT_EQ(Smallest(In, O), "<link rel=stylesheet href=s.css><ul>\n<li>a</li>\n<li>b</li>\n</ul>");
}

TEST(MinifyPageBlocksTest, LayoutRulesNameTheirSubjects) {
  struct Case {
    const char* Css;
    const char* Tag;
    bool Sets;
  } Cases[] = {
      {"li{display:inline}", "<li>", true},
      {"li{display:block}", "<li>", false},
      {"li{display:block !important}", "<li>", false},
      {"li{display:var(--d)}", "<li>", true},
      {"li{all:unset}", "<li>", true},
      {"li{position:relative;float:none;content:none;white-space:nowrap}", "<li>", false},
      {"li{position:sticky}", "<li>", true},
      {"li{white-space:pre}", "<li>", true},
      {".a .b{float:left}", "<div class=\"b\">", true},
      {".a .b{float:left}", "<div class=\"a\">", false},
      {"#m>div{display:flex}", "<div id=x>", true},
      {"div[class^=col]{float:left}", "<div class=\"col-3\">", true},
      {"div[class^=col]{float:left}", "<div class=\"row\">", false},
      {"@font-face{font-family:x;src:url(x.woff)}@page{margin:0}", "<div>", false},
      {"@supports (display:grid){.g{display:grid}}", "<div class=g>", true},
      {".a{& .b{display:inline}}", "<div>", true},
      {"/* li{display:inline} */p{color:red}", "<li>", false},
  };
  for (const Case& C : Cases) {
    TPreRules R;
    CollectPreRules(C.Css, R);
    std::string_view Tag = C.Tag;
    const std::string Name(Tag.substr(1, Tag.find_first_of(" >") - 1));
    EXPECT_EQ(SetsLayout(Tag, Name, R), C.Sets) << C.Css << " " << C.Tag;
    TPreRules Merged;
    AddPreRules(R, Merged);
    EXPECT_EQ(SetsLayout(Tag, Name, Merged), C.Sets) << C.Css << " " << C.Tag;
  }
  TPreRules None;
  EXPECT_TRUE(SetsLayout("<p style=\"DISPLAY : table\">", "p", None));
  EXPECT_FALSE(SetsLayout("<p style=\"color:red\">", "p", None));
}

TEST(MinifyPageBlocksTest, RandomPagesKeepTheirText) {
  std::mt19937 Rng(20261211);
  const std::string Pieces[] = {"<div>",
                                "</div>",
                                "<p>",
                                "</p>",
                                "<ul>",
                                "</ul>",
                                "<li>",
                                "</li>",
                                "<span>",
                                "</span>",
                                "<b>",
                                "</b>",
                                "<table>",
                                "<tr>",
                                "<td>",
                                "</td>",
                                "</tr>",
                                "</table>",
                                "<pre>",
                                "</pre>",
                                "<hr>",
                                "<script>",
                                "</script>",
                                "<!--x-->",
                                "<!--[if IE]>y<![endif]-->",
                                " ",
                                "\n",
                                "\n  ",
                                "a",
                                "\x81\x5C",
                                "<style>",
                                "</style>",
                                "li{display:inline}",
                                "<body>",
                                "<div hidden>"};
  for (int Round = 0; Round < 3000; ++Round) {
    std::string In;
    const int Parts = int(Rng() % 40);
    for (int P = 0; P < Parts; ++P) In += Pieces[Rng() % std::size(Pieces)];
    TMinifyOptions O;
    O.CompressCss = O.CompressJs = true;
    O.Level = TMinifyLevel::Smallest;
    // (A second run may find more to do: stray end tags, such as "</tr></tr><tr>", go one
    // by one.)
    const std::string Out = MinifyPage(In, TCodePage::Gbk, O).Output;
    // Text bytes stay, in order: only white space, tags and comments go.
    std::string TextIn, TextOut;
    for (char C : In)
      if (C == 'Q' || C == '\x81' || C == '\x5C') TextIn += C;
    for (char C : Out)
      if (C == 'Q' || C == '\x81' || C == '\x5C') TextOut += C;
    ASSERT_EQ(TextOut, TextIn) << In;
    // Only whole tags and comments go: every '<' keeps its '>'.
    const auto Open = [](std::string_view S) {
      return std::count(S.begin(), S.end(), '<') - std::count(S.begin(), S.end(), '>');
    };
    ASSERT_EQ(Open(Out), Open(In)) << In << "\n->\n" << Out;
  }
}

TEST(MinifyPageBlocksTest, BalancedTagsOfKeptContent) {
  struct Case {
    const char* Body;
    bool Balanced;
  } Cases[] = {
      {"a <span class=k>b</span> <br> c", true},
      {"<b>a</b><!-- <i> --><img src=x>", true},
      {"<span title=\"a>b\">x</span>", true},
      {"<textarea><b></textarea>", true},
      {"<b>a", false},
      {"<b><i>a</b></i>", false},
      {"a</b>", false},
      {"<span", false},
  };
  for (const Case& C : Cases) EXPECT_EQ(BalancedTags(C.Body), C.Balanced) << C.Body;
}

}  // namespace
}  // namespace larkspan::minify
