// The quox program. Start-up for now: load the settings and the persistent files, then exit.
#include <cstdio>

int main(int, char**) { return 0; }
