// The vreg binary: hands its command line to the client library.
#include <iostream>
#include <string>
#include <vector>

#include "vreg/vreg.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vantorel::vreg::VregMain(args, std::cin, std::cout, std::cerr);
}
