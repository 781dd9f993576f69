#include "engine/uFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <utility>

#include "compress/uHtmlCompress.h"
#include "compress/uNativeCompress.h"
#include "config/uConfig.h"
#include "engine/uDuplicates.h"
#include "engine/uImageOptimiser.h"
#include "engine/uLinkedSheets.h"
#include "engine/uPageFacts.h"
#include "engine/uPageRewriter.h"
#include "engine/uPageText.h"
#include "engine/uResultCache.h"
#include "engine/uSiteScan.h"
#include "platform/CodePage.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace larkspan {

namespace {

// An outside program's result that is missing, or empty while the source
// was not, is no result at all.
bool UsableResult(const std::string& Source, const std::string& Dest) {
  if (!FileExists(Dest)) return false;
  return FileSizeOf(Dest) > 0 || FileSizeOf(Source) == 0;
}

// The whole content of Path when it holds at most Limit bytes; nullopt when
// it is larger or cannot be read (whatever reads or copies it next then
// says why).
std::optional<std::string> ReadWholeFileUpTo(const std::string& Path, int64_t Limit) {
  if (FileSizeOf(Path) > Limit) return std::nullopt;
  try {
    std::string Bytes = ReadFileText(Path);
    if (int64_t(Bytes.size()) > Limit) return std::nullopt;  // it grew meanwhile
    return Bytes;
  } catch (const Exception&) {
    return std::nullopt;
  }
}

// Writes Held, Source's content already read, at Dest (with Source's mode
// and time); without it copies Source. Throws naming the files on failure.
void WriteHeldOrCopy(const std::string* Held, const std::string& Source, const std::string& Dest) {
  if (Held)
    WriteFileAtomic(Dest, *Held, Source);
  else
    CopyOrFail(Source, Dest);
}

}  // namespace

std::string VanishedReason(const std::string& Path) {
  switch (PathKind(Path)) {
    case TPathKind::Missing:
      return "扫描后已被删除 (vanished since the scan)";
    case TPathKind::Folder:
    case TPathKind::Special:
      return "扫描后已不是普通文件，未读取 (no longer a regular file)";
    case TPathKind::File:
    case TPathKind::Unknown:
      break;
  }
  return std::string();
}

void CopyOrFail(const std::string& Source, const std::string& Dest) {
  if (!CopyFileOverwrite(Source, Dest))
    ThrowSystemError("复制文件失败！" + Source + " -> " + Dest, errno);
}

bool HasOptimiser(const std::string& Path) {
  const std::string Ext = UpperCaseAscii(ExtractFileExt(Path));
  for (const char* E : {".GIF", ".JPG", ".JPEG", ".PNG"})
    if (Ext == E) return true;
  return false;
}

TFileWriter::TFileWriter(const TAppConfig& ASettings, const TSiteScan& AScan,
                         const TDuplicateSet& ADuplicates, std::function<bool()> AStopAsked)
    : Settings(ASettings), Scan(AScan), Duplicates(ADuplicates), StopAsked(std::move(AStopAsked)) {
  // Only the archive needs (and checks for) a Java runtime.
  if (SameText(Settings.Compressor, "archive")) {
    JarFolder = HelperFolderOf("htmlcompressor.jar");
    HtmlCompress = std::make_unique<THtmlCompress>(JarFolder);
    HtmlCompress->IsCompressCSS = Settings.IsCompressCSS;
    HtmlCompress->IsCompressJS = Settings.IsCompressJS;
    // The archive takes a name: the usual one of the code page the run uses.
    HtmlCompress->CharSet = CodePageName(Settings.CodePage);
    HtmlCompress->Level = Settings.Level;
  } else {
    NativeCompress = std::make_unique<TNativeCompress>();
    NativeCompress->IsCompressCSS = Settings.IsCompressCSS;
    NativeCompress->IsCompressJS = Settings.IsCompressJS;
    NativeCompress->CodePage = Settings.CodePage;
    NativeCompress->Level = Settings.Level;
  }
  PictureOptimiser = std::make_unique<TImageOptimiser>(&Settings, ProgramFolder());
}

TFileWriter::TFileWriter(const TFileWriter& First)
    : Settings(First.Settings),
      Scan(First.Scan),
      Duplicates(First.Duplicates),
      StopAsked(First.StopAsked),
      JarFolder(First.JarFolder) {
  if (First.HtmlCompress) HtmlCompress = std::make_unique<THtmlCompress>(*First.HtmlCompress);
  if (First.NativeCompress)
    NativeCompress = std::make_unique<TNativeCompress>(*First.NativeCompress);
  PictureOptimiser = std::make_unique<TImageOptimiser>(&Settings, ProgramFolder());
}

TFileWriter::~TFileWriter() = default;

TPageRewriter& TFileWriter::Rewriter() {
  if (!PageRewriter)
    PageRewriter = std::make_unique<TPageRewriter>(Duplicates, Scan.RootDir, Settings.CodePage);
  return *PageRewriter;
}

TFileResult TFileWriter::WriteOtherFile(const std::string& Source, const std::string& Dest,
                                        TFileOutcome& O) {
  using TOutcome = TImageOptimiser::TOutcome;
  TImageOptimiser& Optimiser = *PictureOptimiser;
  TFileResult R = Scan.NewRecord(Source, TFileAction::Copied);
  TOutcome Outcome = TOutcome::NoRule;
  bool Failed = false;
  // With a cache, the picture is read once: its key, the optimiser's private
  // copy and any plain copy are made of these bytes.
  std::optional<std::string> Bytes;
  const auto CopySource = [&](const std::string& To) {
    WriteHeldOrCopy(Bytes ? &*Bytes : nullptr, Source, To);
  };
  if (Optimiser.HasRuleFor(Source)) {
    std::string Key;
    if (Cache && Cache->Enabled()) Bytes = ReadWholeFileUpTo(Source, TResultCache::MaxPictureBytes);
    if (Bytes) Key = Cache->PictureKey(Settings, Source, *Bytes);
    TCachedResult Hit;
    if (!Key.empty() && Cache->Find(Key, Hit)) {
      R.FromCache = true;
      R.Detail = Hit.Note;
      if (Hit.Kind != TCachedResult::TKind::Optimised) {
        R.Reason = TFileReason::NotSmaller;
        CopySource(Dest);
        return R;
      }
      WriteFileAtomic(Dest, Hit.Bytes, Source);
      R.Action = TFileAction::Optimised;
      return R;
    }
    // The optimiser writes into a private folder beside Dest, never through
    // whatever stands at Dest; its result is published by a rename. A stop
    // leaves Dest untouched, and the folder goes with what the program left.
    TTempFolder Work(ExtractFilePath(Dest));
    const std::string Result = Work.Path() + ExtractFileName(Dest);
    // The program reads a private copy: one that writes into its input
    // changes nothing of the site.
    const std::string Input = Work.Path() + "in/" + ExtractFileName(Source);
    if (!ForceDirectories(Work.Path() + "in")) ThrowSystemError("无法创建目录 " + Input, errno);
    CopySource(Input);
    const bool Done = Optimiser.ReducePicture(Input, Result);
    const bool Usable = Done && UsableResult(Input, Result);
    Outcome = Optimiser.LastOutcome;
    // Kept under the bytes the optimiser read; a failure is not kept.
    if (!Key.empty() && (Usable || Outcome == TOutcome::NotSmaller))
      Cache->Store(Key,
                   {Usable ? TCachedResult::TKind::Optimised : TCachedResult::TKind::NotSmaller,
                    Optimiser.LastProgram, Usable ? ReadFileText(Result) : std::string()});
    Failed = Done || Optimiser.LastFailed;  // done yet unusable counts as failed
    if (Outcome == TOutcome::Stopped || (StopAsked() && !Usable)) throw TRunStopped();
    if (Usable) {
      if (!PublishFile(Result, Dest, Source)) ThrowSystemError("无法创建文件 " + Dest, errno);
      R.Action = TFileAction::Optimised;
      R.Detail = Optimiser.LastProgram;
      return R;
    }
  }
  if (Failed) {
    O.Uncompressed = Source;
    R.Action = TFileAction::FailedCopied;
    R.Reason = TFileReason::ToolFailed;
    R.TimeCapped = Optimiser.LastTimeCapped;
    R.Detail =
        Optimiser.LastProgram + ": " +
        (Optimiser.LastFailure.empty() ? std::string("empty result") : Optimiser.LastFailure);
  } else if (Outcome == TOutcome::Missing) {
    R.Reason = TFileReason::ToolMissing;
    R.Detail = Optimiser.LastProgram;
  } else if (Outcome == TOutcome::NotSmaller) {
    R.Reason = TFileReason::NotSmaller;
    R.Detail = Optimiser.LastProgram;
  } else if (Scan.IsExcepted(Source)) {
    R.Reason = TFileReason::ExceptionFile;
  } else if (HasOptimiser(Source)) {
    R.Reason = TFileReason::NoOptimiser;
  }
  CopySource(Dest);
  return R;
}

bool TFileWriter::CompressWithArchive(const std::string& Source, const std::string& Dest,
                                      const std::string& SiteFile, const std::string* Held,
                                      TFileResult& R) {
  THtmlCompress& Compress = *HtmlCompress;
  // With a cache the text is read first: its key and what the archive reads
  // are the same bytes.
  std::optional<std::string> Read;
  std::string Key;
  if (Cache && Cache->Enabled()) {
    if (!Held) {
      Read = ReadWholeFileUpTo(Source, MaxMinifySize);
      if (Read) Held = &*Read;
    }
    if (Held) {
      std::string Linked;
      if (LinkedSheets && MinifyKindOf(Source) == minify::TMinifyKind::Page)
        Linked = RulesKeyText(LinkedSheets->RulesOf(SiteFile, *Held));
      Key = Cache->ArchiveKey(Compress, JarFolder, Source, *Held, Linked);
    }
    TCachedResult Hit;
    if (!Key.empty() && Cache->Find(Key, Hit) && Hit.Kind == TCachedResult::TKind::Minified) {
      WriteFileAtomic(Dest, Hit.Bytes, Source);
      R.FromCache = true;
      return true;
    }
  }
  // The compressor writes into a private folder of its own, never into the
  // output by a path (a folder of the output swapped for a link would send
  // it elsewhere); its result reaches a fresh temporary file beside Dest
  // through the output's handle. A page minified in place stays whole when
  // the compressor empties or truncates its result.
  TTempFile Result(Dest);
  Result.Close();
  const TTempFolder Private;
  const std::string Ext = ExtractFileExt(ExtractFileName(Source));
  std::string From = Source;
  const std::string To = Private.Path() + "out" + Ext;
  if (Held) {
    // The program reads files only: the bytes go into its private folder.
    From = Private.Path() + "in" + Ext;
    WriteFileAtomic(From, *Held);
  } else if (!IsValidUtf8(Source)) {
    // The Java runtime cannot name such a path: hand it an ASCII name.
    From = Private.Path() + "in" + Ext;
    CopyOrFail(Source, From);
  }
  Compress.PreSheets.clear();
  if (LinkedSheets && MinifyKindOf(Source) == minify::TMinifyKind::Page)
    Compress.PreSheets = LinkedSheets->SheetsForProgram(SiteFile, From, Private.Path());
  const bool Started = Compress.Compress(From, To);
  // Only the temporary files can be left by a stopped compressor; they go
  // with Result and Private.
  if (StopAsked()) throw TRunStopped();
  if (!Started) throw Exception(Compress.ErrorMessage);
  if (Compress.LastExitCode == 0 && UsableResult(From, To)) {
    if (!Key.empty())
      if (std::optional<std::string> Bytes = ReadWholeFileUpTo(To, INT64_MAX))
        Cache->Store(Key, {TCachedResult::TKind::Minified, std::string(), *Bytes});
    CopyOrFail(To, Result.Path());
    Result.Publish(Source);
    return true;
  }
  return false;
}

TFileResult TFileWriter::CompressOrCopy(const std::string& Source, const std::string& Dest,
                                        const std::string& SiteFile, TFileOutcome& O,
                                        const std::string* Held, const TPageFacts* Facts) {
  TFileResult R = Scan.NewRecord(SiteFile, TFileAction::Minified);
  std::optional<std::string> Read;  // Source as the minifier read it
  if (NativeCompress) {
    TNativeCompress& Compress = *NativeCompress;
    bool Done = false;
    if (!Held) {
      Read = ReadWholeFileUpTo(Source, MaxMinifySize);
      if (Read) Held = &*Read;
    }
    if (Held) {
      Done = MinifyText(*Held, Source, Dest, SiteFile, R, Facts);
    } else {
      Compress.LinkedPreRules = nullptr;
      Done = Compress.Compress(Source, Dest);  // says why it cannot read Source
    }
    if (Done) {
      if (!Compress.LastNote.empty()) {
        R.Reason = TFileReason::PartKept;
        R.Detail = Compress.LastNote;
      }
      return R;
    }
    O.CompressError = Compress.ErrorMessage;
    R.Detail = "compressor: " + Compress.ErrorMessage;
  } else {
    if (CompressWithArchive(Source, Dest, SiteFile, Held, R)) return R;
    const int Code = HtmlCompress->LastExitCode;
    R.Detail = Code < 0 ? std::string("compressor: killed")
                        : "compressor: exit status " + std::to_string(Code);
  }
  O.Uncompressed = SiteFile;
  R.Action = TFileAction::FailedCopied;
  R.Reason = TFileReason::ToolFailed;
  if (Source == Dest) return R;  // a page minified in place stays as it was written
  WriteHeldOrCopy(Held, Source, Dest);
  return R;
}

std::string TFileWriter::PrepareMinify(const std::string& Source, const std::string& SiteFile,
                                       std::string_view Input, const TPageFacts* Facts) {
  TNativeCompress& Compress = *NativeCompress;
  // A page is minified by the rules of the sheets it links to as well: they
  // are part of its key, as its own bytes are.
  std::string LinkedText;
  Compress.LinkedPreRules = nullptr;
  if (LinkedSheets && MinifyKindOf(Source) == minify::TMinifyKind::Page) {
    minify::TPreRules Linked = Facts ? LinkedSheets->RulesFrom(Facts->LinkedSheets)
                                     : LinkedSheets->RulesOf(SiteFile, Input);
    LinkedText = RulesKeyText(Linked);
    Compress.LinkedPreRules = [Linked](std::string_view, minify::TPreRules& Rules) {
      minify::AddPreRules(Linked, Rules);
    };
  }
  if (!Cache) return std::string();
  return Facts ? Cache->MinifyKeyOfDigest(Compress, Source, Facts->TextDigest, LinkedText)
               : Cache->MinifyKey(Compress, Source, Input, LinkedText);
}

bool TFileWriter::MinifiedFromCache(const std::string& Key, const std::string& Source,
                                    const std::string& Dest, TFileResult& R) {
  TCachedResult Hit;
  if (Key.empty() || !Cache->Find(Key, Hit) || Hit.Kind != TCachedResult::TKind::Minified)
    return false;
  WriteFileAtomic(Dest, Hit.Bytes, Source);
  NativeCompress->LastNote = Hit.Note;
  R.FromCache = true;
  return true;
}

bool TFileWriter::MinifyText(const std::string& Input, const std::string& Source,
                             const std::string& Dest, const std::string& SiteFile, TFileResult& R,
                             const TPageFacts* Facts) {
  TNativeCompress& Compress = *NativeCompress;
  const std::string Key = PrepareMinify(Source, SiteFile, Input, Facts);
  std::string Output;
  bool Done = MinifiedFromCache(Key, Source, Dest, R);
  if (!Done && Compress.Minify(Input, Source, Output)) {
    WriteFileAtomic(Dest, Output, Source);  // keeps the mode and the time
    if (!Key.empty())
      Cache->Store(Key, {TCachedResult::TKind::Minified, Compress.LastNote, Output});
    Done = true;
  }
  Compress.LinkedPreRules = nullptr;
  return Done;
}

const std::string& TFileWriter::FactsContext() {
  if (FactsContextText.empty()) {
    // What a page's facts depend on beyond its path and bytes: the site's
    // folder, the code page that tells UTF-16 pages, and the duplicates (in
    // the order the reference check counts them) with their masters.
    TResultDigest D;
    D.Add("root", IncludeTrailingDelimiter(Scan.RootDir));
    D.Add("codepage", std::to_string(int(Settings.CodePage)));
    const TDetailList& Details = Duplicates.DetailList;
    for (int I = 0; I < Details.Count(); ++I) {
      D.Add("duplicate", Details.Names(I));
      D.Add("file", Details.Objects(I)->FileName);
      D.Add("master", Duplicates.MasterOf(*Details.Objects(I)));
    }
    FactsContextText = D.Hex();
  }
  return FactsContextText;
}

TFileResult TFileWriter::WritePage(const std::string& Page, const std::string& Dest, bool Minify,
                                   int64_t Rank, TRefCheck* RefCheck, TFileOutcome& O) {
  const bool Dupes = !Duplicates.Empty();
  // With a cache the page is read once, and what an earlier run learnt of
  // the same bytes spares parsing it again.
  std::optional<std::string> Bytes;
  std::string Digest, FactsKey;
  TPageFacts Facts;
  bool Known = false;
  if (Cache && Cache->Enabled() && NativeCompress) {
    Bytes = ReadWholeFileUpTo(Page, MaxMinifySize);
    if (Bytes) {
      Digest = Sha256Hex(*Bytes);
      FactsKey = Cache->FactsKey(Page, Digest, FactsContext());
      TCachedResult Hit;
      Known = Cache->Find(FactsKey, Hit, false) && Hit.Kind == TCachedResult::TKind::Facts &&
              DecodeFacts(Hit.Bytes, Facts) && (Dupes || !Facts.Rewritten);
    }
  }
  if (Known && Facts.Rewritten) {
    // The rewritten text's result, without rewriting, when the cache has it.
    Known = false;
    if (Minify) {
      TFileResult R = Scan.NewRecord(Page, TFileAction::Rewritten);
      const bool Hit = MinifiedFromCache(PrepareMinify(Page, Page, {}, &Facts), Page, Dest, R);
      NativeCompress->LinkedPreRules = nullptr;
      if (Hit) {
        if (RefCheck) RefCheck->NoteHits(Page, Rank, Facts.Hits);
        O.Rewritten = Page;
        if (!NativeCompress->LastNote.empty()) {
          R.Reason = TFileReason::PartKept;
          R.Detail = NativeCompress->LastNote;
        }
        return R;
      }
    }
  }
  const std::string* Text = Bytes ? &*Bytes : nullptr;  // what is minified or copied
  bool Rewritten = false;
  if (Known) {
    if (RefCheck) RefCheck->NoteHits(Page, Rank, Facts.Hits);
  } else {
    std::vector<TRefHit> Hits;
    TPageRewriter* Rewriting = Dupes ? &Rewriter() : nullptr;
    if (Rewriting && (Bytes ? Rewriting->RewriteText(Page, *Bytes) : Rewriting->Rewrite(Page))) {
      Rewritten = true;
      Text = &Rewriting->PageText;
      if (RefCheck) Hits = RefCheck->Hits(Page, *Text);
    } else if (RefCheck && Bytes) {
      // Read as the site's other pages are read for the check.
      bool Big = false;
      Hits = IsUtf16Page(*Bytes, Settings.CodePage, Big)
                 ? RefCheck->Hits(Page, Utf16AsUtf8(*Bytes, Big))
                 : RefCheck->Hits(Page, *Bytes);
    }
    if (RefCheck && (Rewritten || Bytes)) RefCheck->NoteHits(Page, Rank, Hits);
    if (!FactsKey.empty() && !(Rewriting && Rewriting->LookedAtFiles)) {
      Facts.Rewritten = Rewritten;
      Facts.TextDigest = Rewritten ? Sha256Hex(*Text) : Digest;
      if (LinkedSheets) Facts.LinkedSheets = LinkedSheets->LinkedByPage(Page, *Text);
      Facts.Hits = std::move(Hits);
      Cache->Store(FactsKey, {TCachedResult::TKind::Facts, std::string(), EncodeFacts(Facts)});
      Known = true;
    }
  }
  const TPageFacts* Use = Known ? &Facts : nullptr;
  if (Rewritten) {
    O.Rewritten = Page;
    TFileResult R = Scan.NewRecord(Page, TFileAction::Rewritten);
    if (Minify) {
      const TFileResult C = CompressOrCopy(Page, Dest, Page, O, Text, Use);
      R.Reason = C.Reason;
      R.Detail = C.Detail;
      R.FromCache = C.FromCache;
    } else {
      WriteFileAtomic(Dest, *Text, Page);
    }
    return R;
  }
  if (Minify) return CompressOrCopy(Page, Dest, Page, O, Text, Use);
  WriteHeldOrCopy(Text, Page, Dest);
  return Scan.NewRecord(Page, TFileAction::Copied,
                        Settings.IsCompressHtml ? TFileReason::ExceptionFile : TFileReason::None);
}

const std::string* TFileWriter::RewritePage(const std::string& PageFile, int64_t Rank,
                                            TRefCheck* RefCheck) {
  TPageRewriter& R = Rewriter();
  if (!R.Rewrite(PageFile)) return nullptr;
  if (RefCheck) RefCheck->Note(PageFile, Rank, R.PageText);
  return &R.PageText;
}

TFileResult TFileWriter::PlanOtherFile(const std::string& Path,
                                       const std::vector<std::string>& MissingTools) const {
  const std::string Program = PictureOptimiser->ProgramFor(Path);
  TFileResult R = Scan.NewRecord(Path, TFileAction::Copied, TFileReason::NoOptimiser);
  if (!Program.empty()) {
    const bool Missing =
        std::find(MissingTools.begin(), MissingTools.end(), Program) != MissingTools.end();
    R.Action = Missing ? TFileAction::Copied : TFileAction::Optimised;
    R.Reason = Missing ? TFileReason::ToolMissing : TFileReason::None;
    R.Detail = Program;
  } else if (Scan.IsExcepted(Path)) {
    R.Reason = TFileReason::ExceptionFile;
  } else if (!HasOptimiser(Path)) {
    R.Reason = TFileReason::None;
  }
  return R;
}

std::vector<std::string> TFileWriter::FindMissingTools() const {
  std::vector<std::string> Missing;
  const std::pair<bool, const char*> Tools[] = {{Settings.IsCompressJpg, "jpegoptim"},
                                                {Settings.IsCompressGif, "gifsicle"},
                                                {Settings.IsCompressPng, "pngout"}};
  for (const auto& [On, Name] : Tools)
    if (On && FindProgram(Name, ProgramFolder()).empty()) Missing.push_back(Name);
  // The native compressor needs no outside program; the archive needs Java.
  const bool Minifies = Settings.IsCompressHtml || Settings.IsCompressCSS ||
                        Settings.IsCompressJS || Settings.IsCompressXML;
  if (HtmlCompress && Minifies && FindProgram("java", std::string()).empty())
    Missing.push_back("java");
  return Missing;
}

}  // namespace larkspan
