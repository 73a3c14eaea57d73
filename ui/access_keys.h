#pragma once

#include <string>
#include <vector>

namespace welinor {

// The captions of one menu, or of the menu bar's titles, each with an access key
// marked by "&" where one can be had. A caption's own "&" key stands unless an
// earlier caption beside it already has that key; every caption left without one
// gets it on its first ASCII letter or digit that no caption beside it uses yet.
// Keys compare without regard to case; "&&" is a literal ampersand; a separator
// ("-") and an empty caption take no key. Captions are UTF-8.
std::vector<std::string> WithAccessKeys(const std::vector<std::string>& captions);

}  // namespace welinor
