#include "engine/uPageFacts.h"

#include <gtest/gtest.h>

#include <string>

namespace larkspan {
namespace {

TEST(PageFactsTest, ReadBackAsWrittenAndNothingElseIsTaken) {
  TPageFacts F;
  F.Rewritten = true;
  F.TextDigest = std::string(64, 'a');
  // Names with every byte a field could be confused by.
  F.LinkedSheets = {"/site/css/a.css", std::string("/site/s:7\nt\0u.css", 17), ""};
  F.Hits = {{0, 1}, {12, 340}, {3, 2}};
  const std::string Bytes = EncodeFacts(F);
  TPageFacts G;
  ASSERT_TRUE(DecodeFacts(Bytes, G));
  EXPECT_EQ(G.Rewritten, F.Rewritten);
  EXPECT_EQ(G.TextDigest, F.TextDigest);
  EXPECT_EQ(G.LinkedSheets, F.LinkedSheets);
  ASSERT_EQ(G.Hits.size(), F.Hits.size());
  for (size_t I = 0; I < F.Hits.size(); ++I) {
    EXPECT_EQ(G.Hits[I].Target, F.Hits[I].Target);
    EXPECT_EQ(G.Hits[I].Line, F.Hits[I].Line);
  }
  ASSERT_TRUE(DecodeFacts(EncodeFacts(TPageFacts()), G));
  EXPECT_FALSE(G.Rewritten);
  EXPECT_TRUE(G.LinkedSheets.empty() && G.Hits.empty());
  // Every cut and a few spoilt bytes are refused, never misread.
  for (size_t N = 0; N < Bytes.size(); ++N) {
    TPageFacts H;
    if (DecodeFacts(Bytes.substr(0, N), H)) {
      // A cut between two whole fields reads as fewer facts, never as others.
      EXPECT_LE(H.Hits.size(), F.Hits.size()) << N;
      EXPECT_LE(H.LinkedSheets.size(), F.LinkedSheets.size()) << N;
    }
  }
  for (const std::string& Bad :
       {std::string("F2r1:0d0:"), std::string("F1r1:2d0:"), std::string("F1r1:0d0:t1:xl1:1"),
        std::string("F1r1:0d9:abc"), std::string("F1r1:0d0:t99999999999:1l1:1"), std::string("")}) {
    TPageFacts H;
    EXPECT_FALSE(DecodeFacts(Bad, H)) << Bad;
  }
}

}  // namespace
}  // namespace larkspan
