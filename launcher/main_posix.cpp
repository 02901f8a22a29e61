// The launcher's entry point on POSIX hosts: the same sequence, for tests that run it end to
// end. The command line is not used.
#include "launcher/main_sequence.h"

int main() {
  return zorva::RunMainSequence(nullptr);
}
