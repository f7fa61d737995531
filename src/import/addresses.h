// Addresses of Web of Knowledge records: an address that names its authors in brackets
// ("[Laurien, Finn; Martin, Juliette G. C.] Int Inst ...") belongs to each of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::import {

/// One row of ad: the author's number in au (0: the address names no author found
/// there) and the address text.
struct AddressRow {
  std::int64_t aunr = 0;
  std::string_view ad;
};

/// The rows of one address line of a record whose authors (au values, numbered from 1)
/// are `authors`: one per bracketed name found among them, with the text after the
/// brackets; otherwise one with aunr 0 and the whole line.
std::vector<AddressRow> AddressRows(std::string_view address,
                                    const std::vector<std::string>& authors);

/// Whether a name as the brackets give it ("Martin, Juliette G. C.") is the author of an
/// au value ("Martin, JGC", "Martin, J G C" or the name itself): the same surname and the
/// same initials, without regard to case. AddressRows takes, for a name that no author
/// matches so, the first author with the same surname and first initial.
bool SameAuthor(std::string_view named, std::string_view au);

}  // namespace korvane::import
