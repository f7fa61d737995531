// The authors an address names in brackets, found among the authors of the record.
#include "import/addresses.h"

#include <gtest/gtest.h>

namespace korvane::import {
namespace {

TEST(Addresses, NamesInBracketsMatchAuthorsByNameOrInitials) {
  struct Case {
    const char* named;
    const char* au;
    bool same;
  };
  const Case cases[] = {
      {"Laurien, Finn", "Laurien, F", true},
      {"Martin, Juliette G. C.", "Martin, JGC", true},
      {"Martin, Juliette G. C.", "Martin, J G C", true},
      {"Sun, Tian Yin", "Sun, TY", true},
      {"Osei-Kyei, Robert", "Osei-Kyei, R", true},
      {"Ben-Ami, Jean-Pierre", "ben-ami, JP", true},
      {"Tam, Vivian", "Tam, Vivian", true},
      {"Martin, Juliette", "Martin, JGC", false},
      {"Martin, Juliette", "Marti, J", false},
      {"Kane, Michael B.", "Kane, M", false},
      {"Collaboration", "Collaboration", true},
      {"Collaboration", "Collab, C", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameAuthor(c.named, c.au), c.same) << c.named << " / " << c.au;
  }
}

TEST(Addresses, OneRowPerNamedAuthorElseOneForTheRecord) {
  const std::vector<std::string> authors = {"Gasser, P", "Spada, M", "Burgherr, P"};
  using Rows = std::vector<std::pair<std::int64_t, std::string>>;
  auto rows = [&](std::string_view address) {
    Rows out;
    for (const AddressRow& r : AddressRows(address, authors)) out.emplace_back(r.aunr, r.ad);
    return out;
  };
  EXPECT_EQ(rows("[Spada, Matteo; Burgherr, Peter] Paul Scherrer Inst, Villigen, Switzerland."),
            (Rows{{2, "Paul Scherrer Inst, Villigen, Switzerland."},
                  {3, "Paul Scherrer Inst, Villigen, Switzerland."}}));
  EXPECT_EQ(rows("[Nobody, Else; Gasser, Patrick] ETH, Zurich."), (Rows{{1, "ETH, Zurich."}}));
  // Initials of a given name of several syllables; the exact match before the loose one.
  const std::vector<std::string> two = {"Tong, PH", "Tong, P"};
  EXPECT_EQ(AddressRows("[Tong, Peihao] Univ.", two)[0].aunr, 2);
  EXPECT_EQ(AddressRows("[Tong, Peihao] Univ.", {"Tong, PH"})[0].aunr, 1);
  EXPECT_EQ(rows("[Nobody, Else] ETH, Zurich."), (Rows{{0, "[Nobody, Else] ETH, Zurich."}}));
  EXPECT_EQ(rows("Univ Zurich, Zurich, Switzerland."), (Rows{{0, "Univ Zurich, Zurich, Switzerland."}}));
  EXPECT_EQ(rows("[Gasser, Patrick unclosed"), (Rows{{0, "[Gasser, Patrick unclosed"}}));
}

}  // namespace
}  // namespace korvane::import
