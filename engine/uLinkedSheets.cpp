#include "engine/uLinkedSheets.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "compress/uNativeCompress.h"
#include "engine/uPageText.h"
#include "engine/uRefSpelling.h"
#include "minify/Charset.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace larkspan {

TLinkedSheets::TLinkedSheets(std::string ARoot, TCodePage ASetting)
    : Root(std::move(ARoot)), Setting(ASetting) {}

std::unique_ptr<const TLinkedSheets::TSheet> TLinkedSheets::Read(const std::string& Path) const {
  if (PathKind(Path) != TPathKind::File || FileSizeOf(Path) > MaxMinifySize) return nullptr;
  std::string Css;
  try {
    Css = ReadFileText(Path);
  } catch (const std::exception&) {
    return nullptr;  // an unreadable sheet keeps nothing the page itself does not
  }
  auto S = std::make_unique<TSheet>();
  minify::CollectPreRules(Css, S->Rules);
  const TCodePage Page = minify::DetectCodePage(Css, Setting);
  const std::string Dir = ExtractFilePath(Path);
  for (const std::string& Url : minify::ImportedStyleSheets(Css, Page)) {
    const std::string Imported = ResolveRef(Url, Root, Dir);
    if (Imported.empty())
      S->UnreadImports = true;
    else
      S->Imports.push_back(Imported);
  }
  return S;
}

const TLinkedSheets::TSheet* TLinkedSheets::Sheet(const std::string& Path) {
  {
    const std::lock_guard<std::mutex> Hold(Lock);
    const auto It = Sheets.find(Path);
    if (It != Sheets.end()) return It->second.get();
  }
  // Read outside the lock; a sheet two workers read at once is kept once.
  std::unique_ptr<const TSheet> S = Read(Path);
  const std::lock_guard<std::mutex> Hold(Lock);
  return Sheets.emplace(Path, std::move(S)).first->second.get();
}

std::vector<std::string> TLinkedSheets::LinkedBy(const std::string& PageFile,
                                                 std::string_view Page) const {
  std::vector<std::string> Paths;
  const std::vector<std::string> Hrefs = minify::LinkedStyleSheets(Page);
  if (Hrefs.empty()) return Paths;
  const std::string Dir =
      BaseDirOf(Root, ExtractFilePath(PageFile), BaseHrefOf(Page), /*AllowHost=*/false);
  // A link that names nothing in the site stays, as "": a sheet left out.
  for (const std::string& Href : Hrefs) Paths.push_back(ResolveRef(Href, Root, Dir));
  return Paths;
}

std::vector<std::string> TLinkedSheets::LinkedByPage(const std::string& PageFile,
                                                     std::string_view Bytes) const {
  bool Big = false;
  if (IsUtf16Page(Bytes, Setting, Big)) return LinkedBy(PageFile, Utf16AsUtf8(Bytes, Big));
  return LinkedBy(PageFile, Bytes);
}

std::vector<std::string> TLinkedSheets::SheetsFrom(const std::vector<std::string>& LinkedPaths,
                                                   bool* Unread) {
  std::vector<std::string> Paths;
  bool Left = false;
  auto Add = [&Paths](const std::string& P) {
    if (std::find(Paths.begin(), Paths.end(), P) == Paths.end()) Paths.push_back(P);
  };
  std::vector<std::string> Linked;
  for (const std::string& Path : LinkedPaths) {
    if (!Path.empty() && Sheet(Path))
      Linked.push_back(Path);
    else
      Left |= Path.empty() || PathKind(Path) != TPathKind::Missing;
  }
  for (const std::string& P : Linked) Add(P);
  for (const std::string& P : Linked) {
    Left |= Sheet(P)->UnreadImports;
    for (const std::string& Imported : Sheet(P)->Imports) {
      const TSheet* I = Sheet(Imported);
      if (I) Add(Imported);
      Left |=
          I ? I->UnreadImports || !I->Imports.empty() : PathKind(Imported) != TPathKind::Missing;
    }
  }
  if (Unread) *Unread = Left;
  return Paths;
}

std::vector<std::string> TLinkedSheets::SheetsOf(const std::string& PageFile, std::string_view Page,
                                                 bool* Unread) {
  return SheetsFrom(LinkedBy(PageFile, Page), Unread);
}

std::vector<std::string> TLinkedSheets::SheetsForProgram(const std::string& PageFile,
                                                         const std::string& TextFile,
                                                         const std::string& Folder) {
  std::string Text;
  try {
    Text = ReadFileText(TextFile);
  } catch (const std::exception&) {
    return {};
  }
  bool Big = false;
  if (IsUtf16Page(Text, Setting, Big)) Text = Utf16AsUtf8(Text, Big);
  bool Unread = false;
  std::vector<std::string> Paths = SheetsOf(PageFile, Text, &Unread);
  for (size_t I = 0; I < Paths.size(); ++I) {
    if (minify::IsValidUtf8(Paths[I])) continue;
    const std::string Copy = Folder + "sheet" + std::to_string(I) + ".css";
    Paths[I] = CopyFileOverwrite(Paths[I], Copy) ? Copy : std::string();
    Unread |= Paths[I].empty();
  }
  Paths.erase(std::remove(Paths.begin(), Paths.end(), std::string()), Paths.end());
  if (Unread) {
    const std::string Stand = Folder + "unread.css";
    WriteFileAtomic(Stand, "*{display:unset}");
    Paths.push_back(Stand);
  }
  return Paths;
}

minify::TPreRules TLinkedSheets::RulesOf(const std::string& PageFile, std::string_view Bytes) {
  return RulesFrom(LinkedByPage(PageFile, Bytes));
}

minify::TPreRules TLinkedSheets::RulesFrom(const std::vector<std::string>& LinkedPaths) {
  minify::TPreRules Rules;
  bool Unread = false;
  for (const std::string& Path : SheetsFrom(LinkedPaths, &Unread))
    if (const TSheet* S = Sheet(Path)) minify::AddPreRules(S->Rules, Rules);
  if (Unread) Rules.Layout.WholePage = Rules.Display.WholePage = true;
  return Rules;
}

namespace {

std::string ElementRulesText(const minify::TElementRules& Rules) {
  std::string Text = Rules.WholePage ? "*\n" : "";
  // Each name after its set's letter and its length: two different lists
  // never read alike.
  const std::pair<char, const std::unordered_set<std::string>*> Sets[] = {
      {'t', &Rules.Tags}, {'c', &Rules.Classes}, {'i', &Rules.Ids}};
  for (const auto& [Letter, Set] : Sets) {
    std::vector<std::string> Names(Set->begin(), Set->end());
    std::sort(Names.begin(), Names.end());
    for (const std::string& N : Names) Text += Letter + std::to_string(N.size()) + ":" + N;
  }
  std::vector<std::string> Subjects;
  for (const minify::TPreSubject& S : Rules.Subjects) {
    std::string One = "s" + std::to_string(S.Tag.size()) + ":" + S.Tag;
    for (const minify::TAttrTest& T : S.Tests)
      One += std::string(1, T.Op ? T.Op : '0') + std::to_string(T.Name.size()) + ":" + T.Name +
             std::to_string(T.Value.size()) + ":" + T.Value;
    Subjects.push_back(std::move(One) + ";");
  }
  std::sort(Subjects.begin(), Subjects.end());
  for (const std::string& S : Subjects) Text += S;
  return Text;
}

}  // namespace

std::string RulesKeyText(const minify::TPreRules& Rules) {
  const std::string Layout = ElementRulesText(Rules.Layout);
  const std::string Display = ElementRulesText(Rules.Display);
  return ElementRulesText(Rules) + (Layout.empty() ? "" : "\nlayout\n" + Layout) +
         (Display.empty() ? "" : "\ndisplay\n" + Display);
}

void TLinkedSheets::AddRules(const std::string& PageFile, std::string_view Page,
                             minify::TPreRules& Rules) {
  minify::AddPreRules(RulesFrom(LinkedBy(PageFile, Page)), Rules);
}

}  // namespace larkspan
