// The autostart places the program ships in its control list: where Windows and the programs it
// runs look for something to start, beyond the built-in Run keys. They are watched out of the box
// and, unlike the keys the user adds, do not count against the user's 90 keys.
#pragma once

#include <string>
#include <vector>

namespace vantorel {

struct ShippedPlace {
  const char* root_text;  // as the control list writes it ("HKLM")
  const char* path_text;  // as the control list writes it; a trailing backslash: with subkeys
  const char* use;        // what a program does with the place, as the README's table says it
};

// In the order of the shipped control list.
const std::vector<ShippedPlace>& ShippedPlaces();

// The index in ShippedPlaces() of the place an entry names (root text exactly, path without regard
// to ASCII case), or -1.
int FindShippedPlace(const std::string& root_text, const std::string& path_text);

}  // namespace vantorel
