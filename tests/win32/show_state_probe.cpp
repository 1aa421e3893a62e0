// Exits with the show state it was started with, as the launcher reads its own.
#include "platform/process.h"

int main() { return corvane::platform::StartupShowState(); }
