#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/tun/dns_answer.h"

namespace tervane::tun {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A query for `name` of `type`, id 0x1234, recursion desired, with an EDNS record when asked.
Bytes Query(const std::string& name, std::uint16_t type, bool edns = false) {
  Bytes q = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(edns ? 1 : 0)};
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t dot = std::min(name.find('.', start), name.size());
    q.push_back(static_cast<std::uint8_t>(dot - start));
    q.insert(q.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
             name.begin() + static_cast<std::ptrdiff_t>(dot));
    start = dot + 1;
  }
  q.push_back(0);
  q.insert(q.end(), {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1});
  if (edns) q.insert(q.end(), {0, 0, 41, 0x04, 0xd0, 0, 0, 0, 0, 0, 0});
  return q;
}

TEST(DnsAnswer, AnIpv6QueryGetsAnAnswerWithoutRecordsForTheSameQuestion) {
  for (const bool edns : {false, true}) {
    const Bytes query = Query("echo.tervane.test", 28, edns);
    const Bytes answer = EmptyAaaaAnswer(query);
    const Bytes question = Query("echo.tervane.test", 28);
    ASSERT_EQ(answer.size(), question.size()) << "edns " << edns;
    EXPECT_EQ(answer[0], 0x12);
    EXPECT_EQ(answer[1], 0x34);
    EXPECT_EQ(answer[2], 0x81) << "a response, recursion desired as asked";
    EXPECT_EQ(answer[3], 0x80) << "recursion available, no error";
    EXPECT_EQ(Bytes(answer.begin() + 4, answer.begin() + 12), (Bytes{0, 1, 0, 0, 0, 0, 0, 0}))
        << "one question, no records";
    EXPECT_EQ(Bytes(answer.begin() + 12, answer.end()),
              Bytes(question.begin() + 12, question.end()));
  }
}

TEST(DnsAnswer, EverythingElseIsLeftToTheCore) {
  struct Case {
    const char* label;
    Bytes message;
  };
  Bytes response = Query("a.test", 28);
  response[2] |= 0x80;
  Bytes notQuery = Query("a.test", 28);
  notQuery[2] |= 0x28;  // opcode 5 (update)
  Bytes twoQuestions = Query("a.test", 28);
  twoQuestions[5] = 2;
  Bytes withAnswer = Query("a.test", 28);
  withAnswer[7] = 1;
  Bytes compressed = Query("a.test", 28);
  compressed[12] = 0xc0;
  Bytes chaos = Query("a.test", 28);
  chaos[chaos.size() - 1] = 3;
  Bytes trailing = Query("a.test", 28);
  trailing.push_back(0);
  Bytes cut = Query("a.test", 28);
  cut.resize(cut.size() - 2);
  const std::vector<Case> cases = {
      {"ipv4 query", Query("a.test", 1)},
      {"https record query", Query("a.test", 65)},
      {"response", response},
      {"other opcode", notQuery},
      {"two questions", twoQuestions},
      {"answer present", withAnswer},
      {"compressed name", compressed},
      {"class other than IN", chaos},
      {"bytes after the question", trailing},
      {"truncated question", cut},
      {"header only", Bytes(12, 0)},
      {"empty", Bytes{}},
  };
  for (const auto& c : cases) EXPECT_TRUE(EmptyAaaaAnswer(c.message).empty()) << c.label;
}

}  // namespace
}  // namespace tervane::tun
