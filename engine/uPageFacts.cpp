#include "engine/uPageFacts.h"

#include <cstdint>

namespace larkspan {

namespace {

// A field is its letter, its length in decimal, ":" and its bytes; a
// number is a field too.
void Put(std::string& Out, char Letter, std::string_view Value) {
  Out += Letter;
  Out += std::to_string(Value.size());
  Out += ':';
  Out.append(Value);
}

bool Take(std::string_view& In, char Letter, std::string_view& Value) {
  if (In.empty() || In[0] != Letter) return false;
  size_t Pos = 1;
  uint64_t Length = 0;
  for (; Pos < In.size() && In[Pos] >= '0' && In[Pos] <= '9' && Pos < 12; ++Pos)
    Length = Length * 10 + uint64_t(In[Pos] - '0');
  if (Pos == 1 || Pos >= In.size() || In[Pos] != ':' || In.size() - Pos - 1 < Length) return false;
  Value = In.substr(Pos + 1, size_t(Length));
  In.remove_prefix(Pos + 1 + size_t(Length));
  return true;
}

bool TakeNumber(std::string_view& In, char Letter, int& N) {
  std::string_view Digits;
  if (!Take(In, Letter, Digits) || Digits.empty() || Digits.size() > 9) return false;
  N = 0;
  for (const char C : Digits) {
    if (C < '0' || C > '9') return false;
    N = N * 10 + (C - '0');
  }
  return true;
}

}  // namespace

std::string EncodeFacts(const TPageFacts& Facts) {
  std::string Out = "F1";
  Put(Out, 'r', Facts.Rewritten ? "1" : "0");
  Put(Out, 'd', Facts.TextDigest);
  for (const std::string& Sheet : Facts.LinkedSheets) Put(Out, 's', Sheet);
  for (const TRefHit& Hit : Facts.Hits) {
    Put(Out, 't', std::to_string(Hit.Target));
    Put(Out, 'l', std::to_string(Hit.Line));
  }
  return Out;
}

bool DecodeFacts(std::string_view In, TPageFacts& Facts) {
  Facts = TPageFacts();
  if (In.substr(0, 2) != "F1") return false;
  In.remove_prefix(2);
  std::string_view Value;
  if (!Take(In, 'r', Value) || (Value != "0" && Value != "1")) return false;
  Facts.Rewritten = Value == "1";
  if (!Take(In, 'd', Value)) return false;
  Facts.TextDigest = std::string(Value);
  while (!In.empty() && In[0] == 's') {
    if (!Take(In, 's', Value)) return false;
    Facts.LinkedSheets.emplace_back(Value);
  }
  while (!In.empty()) {
    TRefHit Hit;
    if (!TakeNumber(In, 't', Hit.Target) || !TakeNumber(In, 'l', Hit.Line)) return false;
    Facts.Hits.push_back(Hit);
  }
  return true;
}

}  // namespace larkspan
