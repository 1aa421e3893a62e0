// Prints GetFileVersionText of the file named by the argument.
#include <cstdio>

#include "support/FuncoesAPI.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("%s\n", corvane::support::GetFileVersionText(argv[1]).c_str());
  return 0;
}
