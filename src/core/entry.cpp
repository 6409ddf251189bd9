// The program entry: everything happens in the startup sequence and the loop.
#include "core/main.h"

int main(int argc, char** argv) { return orvex_main(argc, argv); }
