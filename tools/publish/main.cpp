/*
 * Hands the words after the program name to RunPublish and exits with its code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/publish/publish_commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return corvane::publish::RunPublish(arguments, std::cout, std::cerr);
}
